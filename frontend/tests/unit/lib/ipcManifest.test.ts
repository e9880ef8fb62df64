// The command layer against the program's own command and event tables, as
// the build writes them (tools/ipc_manifest). Every wrapper must send its
// command's name with exactly the keys the native side reads; every
// subscription must listen to a real event. The commands and events the
// layer leaves out are listed here, so a table change shows up as a failure.

import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { commands, subscriptions } from "../../../src/lib/api";
import * as updates from "../../../src/shared/updates";
import { installMockBridge } from "../support/mockBridge";

interface Manifest {
  commands: Array<{ name: string; runs_on: "main" | "runtime"; args: Array<{ key: string; optional: boolean }> }>;
  events: Array<{ name: string; heard_by: "none" | "main" | "pill" | "both" }>;
}

const manifestPath = process.env.TINDLEWICK_IPC_MANIFEST;

function manifest(): Manifest {
  if (!manifestPath) {
    throw new Error(
      "TINDLEWICK_IPC_MANIFEST is not set. Write the manifest with `ninja -C build ipc_manifest` and run " +
        "TINDLEWICK_IPC_MANIFEST=$PWD/../build/frontend/ipc-manifest.json npx vitest run (ctest sets it).",
    );
  }
  return JSON.parse(readFileSync(manifestPath, "utf8")) as Manifest;
}

const snakeCase = (name: string) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
const kebabCase = (pascal: string) => pascal.replace(/^[A-Z]/, (c) => c.toLowerCase()).replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

/** Commands the pages call by name, or never, rather than through a wrapper. */
const COMMANDS_WITHOUT_WRAPPER = [
  // the update functions of the shared module
  "check_for_updates",
  "dismiss_update",
  "get_update_check_info",
  "get_update_status",
  "install_update",
  "take_post_update_notice",
  // main window frame and settings
  "hide_to_tray",
  "set_beta_updates",
  // the pill page
  "pill_context_menu",
  "set_pill_hit_rect",
  "set_pill_visible",
  "show_main_view",
  // not called by the pages
  "begin_update_install",
  "check_accessibility_permission",
  "debug_update_check",
  "get_beta_updates",
  "get_whisper_cpu_supported",
  "request_accessibility_permission",
].sort();

/** Events listened to by name where they are used, or by no page. */
const EVENTS_WITHOUT_SUBSCRIPTION = [
  // the pill page
  "hide-pill-when-idle-changed",
  "hotkey-busy",
  "live-partial",
  "pill-idle-style-changed",
  "sound-cues-changed",
  // the main window frame (and the pill)
  "navigate-view",
  "paste-focus-lost",
  "paste-target-gone",
  "pipeline-aborted",
  // useUpdater
  "update-status",
  // heard by no page
  "clipboard-restore-failed",
  "recording-limit-reached",
].sort();

const PLACEHOLDER_ARGS = ["a1", "a2", "a3", "a4", "a5"];

/** Calls `fn` with placeholders against a fresh mock bridge; returns the one call it made. */
async function onlyCall(fn: (...args: string[]) => Promise<unknown>) {
  const bridge = installMockBridge();
  await fn(...PLACEHOLDER_ARGS);
  expect(bridge.calls).toHaveLength(1);
  return bridge.calls[0];
}

describe("command wrappers", () => {
  it.each(Object.keys(commands))("%s sends its command with the table's keys", async (name) => {
    const rows = manifest().commands;
    const call = await onlyCall(commands[name as keyof typeof commands] as (...a: string[]) => Promise<unknown>);
    expect(call.cmd).toBe(snakeCase(name));
    const row = rows.find((r) => r.name === call.cmd);
    expect(row, `${call.cmd} is not in the command table`).toBeDefined();
    const expected = row!.args.map((a) => a.key);
    expect(call.args === undefined ? [] : Object.keys(call.args)).toEqual(expected);
  });

  it("every command without a wrapper is one of the listed ones", () => {
    const wrapped = new Set(Object.keys(commands).map(snakeCase));
    const unwrapped = manifest()
      .commands.map((r) => r.name)
      .filter((n) => !wrapped.has(n))
      .sort();
    expect(unwrapped).toEqual(COMMANDS_WITHOUT_WRAPPER);
  });

  it.each([
    { name: "getUpdateStatus", call: () => updates.getUpdateStatus() },
    { name: "getUpdateCheckInfo", call: () => updates.getUpdateCheckInfo() },
    { name: "checkForUpdates", call: () => updates.checkForUpdates(true) },
    { name: "installUpdate", call: () => updates.installUpdate() },
    { name: "dismissUpdate", call: () => updates.dismissUpdate("1.0.0") },
    { name: "takePostUpdateNotice", call: () => updates.takePostUpdateNotice() },
  ])("the shared $name sends its command with the table's keys", async ({ name, call }) => {
    const sent = await onlyCall(call);
    expect(sent.cmd).toBe(snakeCase(name));
    const row = manifest().commands.find((r) => r.name === sent.cmd);
    expect(row).toBeDefined();
    expect(sent.args === undefined ? [] : Object.keys(sent.args)).toEqual(row!.args.map((a) => a.key));
  });
});

describe("event subscriptions", () => {
  it.each(Object.keys(subscriptions))("%s listens to an event of the table", async (name) => {
    const events = manifest().events.map((e) => e.name);
    const event = kebabCase(name.slice(2));
    const bridge = installMockBridge();
    const unlisten = await subscriptions[name as keyof typeof subscriptions](() => {});
    expect(events).toContain(event);
    expect(bridge.listenerCount(event)).toBe(1);
    unlisten();
    expect(bridge.listenerCount(event)).toBe(0);
  });

  it("every event without a subscription is one of the listed ones", () => {
    const subscribed = new Set(Object.keys(subscriptions).map((n) => kebabCase(n.slice(2))));
    const unsubscribed = manifest()
      .events.map((e) => e.name)
      .filter((n) => !subscribed.has(n))
      .sort();
    expect(unsubscribed).toEqual(EVENTS_WITHOUT_SUBSCRIPTION);
  });
});

import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useUpdater } from "../../../src/shared/useUpdater";
import {
  checkForUpdates,
  dismissUpdate,
  getUpdateCheckInfo,
  getUpdateStatus,
  installUpdate,
  takePostUpdateNotice,
} from "../../../src/shared/updates";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

afterEach(() => cleanup());

function setVisibility(state: DocumentVisibilityState) {
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(state);
  document.dispatchEvent(new Event("visibilitychange"));
}

describe("useUpdater", () => {
  it("starts idle, takes the native status, then every update-status payload", async () => {
    const bridge = installMockBridge();
    bridge.respond("get_update_status", { status: "checking" });
    const { result } = renderHook(() => useUpdater());
    expect(result.current).toEqual({ status: "idle" });
    await act(() => settle());
    expect(result.current).toEqual({ status: "checking" });
    act(() => bridge.emit("update-status", { status: "ready", version: "0.6.18", notes: "", beta: false }));
    expect(result.current).toEqual({ status: "ready", version: "0.6.18", notes: "", beta: false });
  });

  it("keeps idle when the status request fails", async () => {
    installMockBridge().reject("get_update_status", "Updater error");
    const { result } = renderHook(() => useUpdater());
    await act(() => settle());
    expect(result.current).toEqual({ status: "idle" });
  });

  it("ignores answers and payloads that are not a status", async () => {
    const bridge = installMockBridge();
    bridge.respond("get_update_status", null);
    const { result } = renderHook(() => useUpdater());
    await act(() => settle());
    expect(result.current).toEqual({ status: "idle" });
    for (const payload of [null, "ready", 7, { version: "0.6.18" }, { status: 1 }]) {
      act(() => bridge.emit("update-status", payload));
      expect(result.current).toEqual({ status: "idle" });
    }
    act(() => bridge.emit("update-status", { status: "checking" }));
    expect(result.current).toEqual({ status: "checking" });
  });

  it("drops a status answer that arrives after unmount and unsubscribes", async () => {
    const bridge = installMockBridge();
    const answer = deferred();
    bridge.respond("get_update_status", () => answer.promise);
    const seen: unknown[] = [];
    const { result, unmount } = renderHook(() => {
      const status = useUpdater();
      seen.push(status);
      return status;
    });
    await act(() => settle());
    expect(bridge.listenerCount("update-status")).toBe(1);
    unmount();
    expect(bridge.listenerCount("update-status")).toBe(0);
    answer.resolve({ status: "up-to-date" });
    await settle();
    expect(result.current).toEqual({ status: "idle" });
    expect(seen).not.toContainEqual({ status: "up-to-date" });
  });

  it.each([
    { nudge: undefined, checks: 1 },
    { nudge: true, checks: 1 },
    { nudge: false, checks: 0 },
  ])("nudgeOnVisible $nudge: a return to visible asks $checks unforced checks", async ({ nudge, checks }) => {
    const bridge = installMockBridge();
    bridge.reject("check_for_updates", "offline");
    const { unmount } = renderHook(() => useUpdater(nudge === undefined ? {} : { nudgeOnVisible: nudge }));
    await act(() => settle());
    setVisibility("hidden");
    expect(bridge.callsOf("check_for_updates")).toHaveLength(0);
    setVisibility("visible");
    await settle();
    expect(bridge.callsOf("check_for_updates")).toEqual(Array(checks).fill({ cmd: "check_for_updates", args: { force: false } }));
    unmount();
    setVisibility("visible");
    expect(bridge.callsOf("check_for_updates")).toHaveLength(checks);
  });
});

describe("update functions", () => {
  it.each([
    { name: "getUpdateStatus", call: () => getUpdateStatus(), cmd: "get_update_status", args: undefined },
    { name: "getUpdateCheckInfo", call: () => getUpdateCheckInfo(), cmd: "get_update_check_info", args: undefined },
    { name: "checkForUpdates()", call: () => checkForUpdates(), cmd: "check_for_updates", args: { force: false } },
    { name: "checkForUpdates(true)", call: () => checkForUpdates(true), cmd: "check_for_updates", args: { force: true } },
    { name: "installUpdate", call: () => installUpdate(), cmd: "install_update", args: undefined },
    { name: "dismissUpdate", call: () => dismissUpdate("0.6.18"), cmd: "dismiss_update", args: { version: "0.6.18" } },
    { name: "takePostUpdateNotice", call: () => takePostUpdateNotice(), cmd: "take_post_update_notice", args: undefined },
  ])("$name sends $cmd and passes the rejection on", async ({ call, cmd, args }) => {
    const bridge = installMockBridge();
    bridge.respond(cmd, "answer");
    await expect(call()).resolves.toBe("answer");
    expect(bridge.calls).toEqual([{ cmd, args }]);
    bridge.reject(cmd, "No update is downloaded yet.");
    await expect(call()).rejects.toBe("No update is downloaded yet.");
  });
});

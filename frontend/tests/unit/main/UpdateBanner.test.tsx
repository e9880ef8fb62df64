import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UpdateBanner } from "../../../src/main/UpdateBanner";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

const READY = { status: "ready", version: "0.6.18", notes: "", beta: false };

function changelogWith(summary: string | null) {
  return {
    latest_date: "2025-03-01",
    entries: summary === null ? [] : [{ version: "v0.6.18", summary: `  ${summary} `, date: "2025-03-01" }],
  };
}

function stubChangelog(doc: unknown) {
  const fetchMock = vi.fn(async () => new Response(JSON.stringify(doc), { status: 200 }));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

async function mount(bridge: MockBridge, onShowWhatsNew = vi.fn()) {
  const view = render(<UpdateBanner onShowWhatsNew={onShowWhatsNew} />);
  await act(() => settle(10));
  return { ...view, onShowWhatsNew, bridge };
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });
}

let bridge: MockBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installMockBridge();
  bridge.respond("plugin:app|version", "0.6.17");
  bridge.respond("get_update_status", READY);
  stubChangelog(changelogWith("Faster start-up"));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("UpdateBanner", () => {
  it("offers a ready update with its summary and opens What's New since the running version", async () => {
    const { container, onShowWhatsNew } = await mount(bridge);
    expect(container.textContent).toContain("v0.6.18 — Faster start-up");
    expect(screen.queryByText("BETA")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "What's New" }));
    expect(onShowWhatsNew).toHaveBeenCalledWith("0.6.17");
  });

  it("says the update is downloaded when its summary is unknown, and marks a beta", async () => {
    stubChangelog(changelogWith(null));
    bridge.respond("get_update_status", { ...READY, beta: true });
    const { container } = await mount(bridge);
    expect(container.textContent).toContain("v0.6.18BETA is downloaded");
  });

  it.each([
    { status: { status: "idle" } },
    { status: { status: "checking" } },
    { status: { status: "up-to-date" } },
    { status: { status: "downloading", version: "0.6.18", progress: 40 } },
    { status: { status: "error", message: "offline" } },
  ])("shows nothing for $status.status", async ({ status }) => {
    bridge.respond("get_update_status", status);
    const { container } = await mount(bridge);
    expect(container.innerHTML).toBe("");
  });

  it("shows the install running", async () => {
    bridge.respond("get_update_status", { status: "installing", version: "0.6.18" });
    await mount(bridge);
    expect(screen.getByRole("status").textContent).toBe("Installing update. Tindlewick will restart…");
  });

  it("installs at once when no model download runs", async () => {
    await mount(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    expect(bridge.callsOf("install_update")).toHaveLength(1);
  });

  it("waits for a running model download and installs on its completion", async () => {
    await mount(bridge);
    act(() => bridge.emit("model-download-progress", { model: "base", downloaded_bytes: 1, total_bytes: 2, percentage: 42.4 }));
    await advance(5000);
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    expect(bridge.callsOf("install_update")).toHaveLength(0);
    expect(screen.getByRole("status").textContent).toBe("Restarting to update after base finishes downloading…42%");
    act(() => bridge.emit("model-download-progress", { model: "base", downloaded_bytes: 3, total_bytes: 4, percentage: 75 }));
    expect(screen.getByRole("status").textContent).toContain("75%");
    await advance(6000);
    expect(bridge.callsOf("install_update")).toHaveLength(0);
    act(() => bridge.emit("model-download-complete", "base"));
    expect(bridge.callsOf("install_update")).toHaveLength(1);
    expect(screen.queryByText(/finishes downloading/)).toBeNull();
  });

  it("installs 15 to 18 s after the last progress when the download goes quiet", async () => {
    await mount(bridge);
    act(() => bridge.emit("model-download-progress", { model: "small", downloaded_bytes: 1, total_bytes: 9, percentage: 11 }));
    await advance(5000);
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    await advance(9900); // 14.9 s after the progress
    expect(bridge.callsOf("install_update")).toHaveLength(0);
    await advance(3100); // 18 s after it
    expect(bridge.callsOf("install_update")).toHaveLength(1);
  });

  it("hides at once on dismissal, before the native side answers", async () => {
    const answer = deferred();
    bridge.respond("dismiss_update", () => answer.promise);
    const { container } = await mount(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss update notification" }));
    expect(container.innerHTML).toBe("");
    expect(bridge.callsOf("dismiss_update")).toEqual([{ cmd: "dismiss_update", args: { version: "0.6.18" } }]);
    await act(async () => {
      answer.reject("settings are read-only");
      await settle();
    });
    expect(container.innerHTML).toBe("");
  });

  it("offers a newer version again after a dismissal", async () => {
    const { container } = await mount(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss update notification" }));
    act(() => bridge.emit("update-status", { ...READY, version: "0.6.19" }));
    await act(() => settle(10));
    expect(container.textContent).toContain("v0.6.19");
  });

  it("shows a failed install beside the buttons, then alone once the update is gone", async () => {
    bridge.reject("install_update", "No update is downloaded yet.");
    await mount(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    await act(() => settle());
    const error = screen.getByText("No update is downloaded yet.");
    expect(error.getAttribute("title")).toBe("No update is downloaded yet.");
    expect(screen.getByRole("button", { name: "Restart to update" })).toBeTruthy();
    act(() => bridge.emit("update-status", { status: "up-to-date" }));
    expect(screen.getByRole("status").textContent).toBe("Update failed: No update is downloaded yet.");
    // A new attempt clears the old text first.
    act(() => bridge.emit("update-status", READY));
    bridge.respond("install_update", () => deferred().promise);
    await act(() => settle(10));
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    expect(screen.queryByText("No update is downloaded yet.")).toBeNull();
  });

  it("drops a late summary of an older version", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<Response>>>();
    vi.stubGlobal(
      "fetch",
      vi.fn(() => {
        const d = deferred<Response>();
        answers.set(`call${answers.size}`, d);
        return d.promise;
      }),
    );
    const { container } = await mount(bridge);
    act(() => bridge.emit("update-status", { ...READY, version: "0.6.19" }));
    await act(() => settle(10));
    // The first lookup (0.6.18) fetched; the second is answered from the site as well.
    await act(async () => {
      answers.get("call1")?.resolve(
        new Response(JSON.stringify({ latest_date: "x", entries: [{ version: "0.6.19", summary: "Newest" }] })),
      );
      await settle(10);
    });
    await act(async () => {
      answers.get("call0")!.resolve(
        new Response(JSON.stringify({ latest_date: "x", entries: [{ version: "0.6.18", summary: "Stale" }] })),
      );
      await settle(10);
    });
    expect(container.textContent).not.toContain("Stale");
    expect(container.textContent).toContain("v0.6.19 — Newest");
  });

  it("ends its listeners and check when unmounted", async () => {
    const set = vi.spyOn(window, "setInterval");
    const clear = vi.spyOn(window, "clearInterval");
    const { unmount } = await mount(bridge);
    const checks = set.mock.calls.filter(([, ms]) => ms === 3000);
    expect(checks).toHaveLength(1);
    expect(bridge.listenerCount("model-download-progress")).toBe(1);
    expect(bridge.listenerCount("model-download-complete")).toBe(1);
    unmount();
    expect(bridge.listenerCount("model-download-progress")).toBe(0);
    expect(bridge.listenerCount("model-download-complete")).toBe(0);
    expect(clear).toHaveBeenCalledWith(set.mock.results[set.mock.calls.indexOf(checks[0])].value);
  });
});

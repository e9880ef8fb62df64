import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DownloadToast } from "../../../src/main/models/DownloadToast";
import { installMockBridge, settle } from "../support/mockBridge";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mount() {
  const bridge = installMockBridge();
  const view = render(<DownloadToast />);
  await act(() => settle());
  return { bridge, view };
}

const progress = (percentage: number) => ({
  model: "Base English",
  downloaded_bytes: 74_448_896,
  total_bytes: 147_951_465,
  percentage,
});
const toast = () => screen.queryByRole("status");

describe("DownloadToast", () => {
  it("renders nothing until a download is heard", async () => {
    const { view } = await mount();
    expect(view.container.innerHTML).toBe("");
  });

  it("shows the progress of any download", async () => {
    const { bridge } = await mount();
    act(() => bridge.emit("model-download-progress", progress(50.3)));
    expect(toast()!.textContent).toBe("Downloading Base English…50%71 MB / 141 MB");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
  });

  it("says done for 3 s after a completion, then nothing", async () => {
    const { bridge, view } = await mount();
    act(() => bridge.emit("model-download-progress", progress(99)));
    act(() => bridge.emit("model-download-complete", "Base English"));
    expect(toast()!.textContent).toBe("Model downloaded successfully");
    act(() => vi.advanceTimersByTime(2999));
    expect(toast()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(view.container.innerHTML).toBe("");
  });

  it("a second completion restarts the 3 s", async () => {
    const { bridge } = await mount();
    act(() => bridge.emit("model-download-complete", "Tiny English"));
    act(() => vi.advanceTimersByTime(2000));
    act(() => bridge.emit("model-download-complete", "Base English"));
    act(() => vi.advanceTimersByTime(2000));
    expect(toast()!.textContent).toBe("Model downloaded successfully");
    act(() => vi.advanceTimersByTime(1000));
    expect(toast()).toBeNull();
  });

  const failure = (fields: Record<string, string> = {}) => ({
    model: "Base English",
    engine: "Whisper",
    model_type: "BaseEn",
    error: "Model download failed: Couldn't connect to the download server. Check your connection and try again.",
    ...fields,
  });

  it.each([
    { engine: "Whisper", model: "Base English", model_type: "BaseEn", command: "download_model", args: { modelType: "BaseEn" } },
    {
      engine: "Parakeet",
      model: "Parakeet TDT 0.6B v3",
      model_type: "TdtV3Int8",
      command: "download_parakeet_model",
      args: { modelKind: "TdtV3Int8" },
    },
  ])("a failed $engine download replaces its progress with the reason and Try again starts it again", async (c) => {
    const { bridge } = await mount();
    act(() => bridge.emit("model-download-progress", { ...progress(21), model: c.model }));
    act(() => bridge.emit("model-download-failed", failure({ engine: c.engine, model: c.model, model_type: c.model_type })));
    expect(screen.queryByText(/Downloading/)).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe(
      `Couldn't download ${c.model}: Couldn't connect to the download server. Check your connection and try again.Try again`,
    );
    // It stays until it is answered.
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByRole("alert")).toBeTruthy();
    bridge.respond(c.command, () => new Promise(() => {}));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await act(() => settle());
    expect(bridge.callsOf(c.command).map((call) => call.args)).toEqual([c.args]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failure is dismissed, and a new download's progress replaces it", async () => {
    const { bridge, view } = await mount();
    act(() => bridge.emit("model-download-failed", failure()));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(view.container.innerHTML).toBe("");
    act(() => bridge.emit("model-download-failed", failure()));
    act(() => bridge.emit("model-download-progress", { ...progress(3), model: "Small English" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(toast()!.textContent).toContain("Downloading Small English…3%");
  });

  it("a new progress event during the 3 s replaces the message", async () => {
    const { bridge } = await mount();
    act(() => bridge.emit("model-download-complete", "Base English"));
    act(() => vi.advanceTimersByTime(1000));
    act(() => bridge.emit("model-download-progress", { ...progress(5), model: "Small English" }));
    expect(toast()!.textContent).toContain("Downloading Small English…5%");
    act(() => vi.advanceTimersByTime(5000));
    expect(toast()!.textContent).toContain("Downloading Small English…");
  });
});

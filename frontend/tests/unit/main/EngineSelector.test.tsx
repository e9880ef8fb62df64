import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AsrEngineKind, ParakeetModelInfo } from "../../../src/lib/types";
import { EngineSelector, whisperRunsOn } from "../../../src/main/models/EngineSelector";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

afterEach(() => cleanup());

function parakeet(fields: Partial<ParakeetModelInfo> = {}): ParakeetModelInfo {
  return {
    model_id: "parakeet-tdt-0.6b-v3-int8",
    display_name: "Parakeet TDT 0.6B v3",
    size_label: "670 MB",
    downloaded: false,
    active: false,
    model_kind: "TdtV3Int8",
    on_disk_bytes: 0,
    availability: null,
    ...fields,
  };
}

async function setup(engine: AsrEngineKind, list: ParakeetModelInfo[] | "reject" = [parakeet()], backend = "CPU") {
  const bridge = installMockBridge();
  if (list === "reject") bridge.reject("get_available_parakeet_models", "IO error");
  else bridge.respond("get_available_parakeet_models", list);
  bridge.respond("get_gpu_status", { gpu_enabled: false, backend, flash_attn: false, cpu_fallback: true });
  const onEngineChange = vi.fn();
  const onWhisperModelsChanged = vi.fn(async () => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  const view = render(
    <EngineSelector engine={engine} onEngineChange={onEngineChange} onWhisperModelsChanged={onWhisperModelsChanged} />,
  );
  await act(() => settle());
  return { bridge, onEngineChange, onWhisperModelsChanged, view };
}

const select = () => screen.getByRole("combobox", { name: "Speech recognition engine" }) as HTMLSelectElement;
const options = () => within(select()).getAllByRole("option").map((o) => o.textContent);

describe("EngineSelector on Linux", () => {
  it.each([
    { backend: "CPU", runsOn: "CPU" },
    { backend: null, runsOn: "CPU" },
    { backend: "Vulkan", runsOn: "Vulkan GPU" },
  ])("whisper runs on the $runsOn for backend $backend", ({ backend, runsOn }) => {
    expect(whisperRunsOn(backend)).toBe(runsOn);
  });

  it("offers Whisper alone and says where it runs", async () => {
    await setup("Whisper");
    expect(options()).toEqual(["Whisper (default)"]);
    expect(screen.getByText("Whisper runs on the CPU in this build. Choose your Whisper model below.")).toBeTruthy();
    expect(screen.queryByRole("group")).toBeNull();
  });

  it("with a GPU backend the entry says so", async () => {
    await setup("Whisper", [parakeet()], "Vulkan");
    expect(options()).toEqual(["Whisper (default — GPU-accelerated)"]);
    expect(screen.getByText(/Whisper runs on the Vulkan GPU/)).toBeTruthy();
  });

  it("while Parakeet is selected it says plainly that Linux cannot run it, and shows its card", async () => {
    await setup("Parakeet", [parakeet({ downloaded: true, active: true })]);
    expect(select().value).toBe("Parakeet");
    expect(options()).toEqual(["Whisper (default)", "Parakeet (can't run on Linux)"]);
    expect(screen.getByText(/Parakeet can't run in the Linux build of Tindlewick/)).toBeTruthy();
    const card = screen.getByRole("group", { name: "Parakeet TDT 0.6B v3" });
    expect(card.textContent).toContain("~670 MB on disk · int8 quantized · can't run on Linux");
    expect(within(card).getByText("Active")).toBeTruthy();
    expect(within(card).getByText("Experimental").getAttribute("title")).toMatch(/^This engine is experimental/);
    const remove = within(card).getByRole("button", { name: "Switch to Whisper before deleting" });
    expect(remove.hasAttribute("disabled")).toBe(true);
  });

  it("switching back to Whisper sets the engine and tells the frame", async () => {
    const { bridge, onEngineChange, onWhisperModelsChanged } = await setup("Parakeet");
    fireEvent.change(select(), { target: { value: "Whisper" } });
    await act(() => settle());
    expect(bridge.callsOf("set_asr_engine").map((c) => c.args)).toEqual([{ kind: "Whisper" }]);
    expect(onEngineChange).toHaveBeenCalledWith("Whisper");
    expect(onWhisperModelsChanged).toHaveBeenCalled();
    expect(bridge.callsOf("trigger_parakeet_preload")).toEqual([]);
  });

  it("a refused switch shows the error", async () => {
    const { bridge, onEngineChange } = await setup("Parakeet");
    bridge.reject("set_asr_engine", "Settings error: could not save");
    fireEvent.change(select(), { target: { value: "Whisper" } });
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toBe("Settings error: could not save");
    expect(onEngineChange).not.toHaveBeenCalled();
    expect(console.error).toHaveBeenCalledWith("[EngineSelector] setAsrEngine failed", "Settings error: could not save");
  });

  it("the card's Download asks first; Download & switch downloads with progress, then switches and preloads", async () => {
    const { bridge, onEngineChange } = await setup("Parakeet", [parakeet()]);
    const download = deferred();
    bridge.respond("download_parakeet_model", () => download.promise);
    bridge.reject("trigger_parakeet_preload", "Parakeet engine is not available on this platform");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    const dialog = screen.getByRole("dialog", { name: /Switch to Parakeet\?/ });
    expect(dialog.textContent).toContain("It needs a one-time ~670 MB download. This Linux build can't run it yet");
    fireEvent.click(within(dialog).getByRole("button", { name: "Download & switch" }));
    await act(() => settle());
    expect(bridge.callsOf("download_parakeet_model").map((c) => c.args)).toEqual([{ modelKind: "TdtV3Int8" }]);
    const card = screen.getByRole("group", { name: "Parakeet TDT 0.6B v3" });
    expect(within(card).getByRole("status").textContent).toBe("Starting…");
    act(() => bridge.emit("model-download-progress", { model: "Base English", downloaded_bytes: 5, total_bytes: 10, percentage: 50 }));
    expect(within(card).getByRole("status").textContent).toBe("Starting…");
    act(() => bridge.emit("model-download-progress", { model: "Parakeet TDT 0.6B v3", downloaded_bytes: 3, total_bytes: 10, percentage: 30.4 }));
    expect(within(card).getByRole("status").textContent).toBe("30%");
    expect(within(card).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("30");
    download.resolve(null);
    await act(() => settle());
    expect(bridge.callsOf("set_asr_engine").map((c) => c.args)).toEqual([{ kind: "Parakeet" }]);
    expect(onEngineChange).toHaveBeenCalledWith("Parakeet");
    expect(bridge.callsOf("trigger_parakeet_preload")).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failed download switches nothing and says why, once", async () => {
    const { bridge } = await setup("Parakeet", [parakeet()]);
    bridge.reject("download_parakeet_model", "Model download failed: HTTP 503");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Download & switch" }));
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toBe("Download failed: HTTP 503");
    expect(bridge.callsOf("set_asr_engine")).toEqual([]);
    expect(screen.getByRole("button", { name: "Download" })).toBeTruthy();
  });

  it("a completion of the listed model ends the download state and reads the list again", async () => {
    const { bridge } = await setup("Parakeet", [parakeet()]);
    bridge.respond("download_parakeet_model", () => new Promise(() => {}));
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Download & switch" }));
    await act(() => settle());
    bridge.respond("get_available_parakeet_models", [parakeet({ downloaded: true })]);
    act(() => bridge.emit("model-download-complete", "Base English"));
    expect(bridge.callsOf("get_available_parakeet_models")).toHaveLength(1);
    act(() => bridge.emit("model-download-complete", "Parakeet TDT 0.6B v3"));
    await act(() => settle());
    expect(bridge.callsOf("get_available_parakeet_models")).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Delete Parakeet model" })).toBeTruthy();
  });

  it("deletes a downloaded model that is not active and reads the list again", async () => {
    const { bridge } = await setup("Parakeet", [parakeet({ downloaded: true })]);
    bridge.respond("get_available_parakeet_models", [parakeet()]);
    fireEvent.click(screen.getByRole("button", { name: "Delete Parakeet model" }));
    await act(() => settle());
    expect(bridge.callsOf("delete_parakeet_model").map((c) => c.args)).toEqual([{ modelKind: "TdtV3Int8" }]);
    expect(screen.getByRole("button", { name: "Download" })).toBeTruthy();
  });

  it("a failed list read leaves the list as it was", async () => {
    await setup("Parakeet", "reject");
    expect(screen.queryByRole("group")).toBeNull();
    expect(console.error).toHaveBeenCalledWith("[EngineSelector] refresh failed", "IO error");
  });
});

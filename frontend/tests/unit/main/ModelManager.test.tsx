import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ModelInfo } from "../../../src/lib/types";
import { ModelManager, type ModelManagerProps } from "../../../src/main/models/ModelManager";
import { catalogue } from "../../fixtures/models";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

afterEach(() => cleanup());

function setup(props: Partial<ModelManagerProps> = {}, models: ModelInfo[] = catalogue({ active: "BaseEn" })) {
  const bridge = installMockBridge();
  const onModelsChanged = vi.fn(async () => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  const view = render(<ModelManager models={models} onModelsChanged={onModelsChanged} {...props} />);
  return { bridge, onModelsChanged, view };
}

const section = (name: string) => screen.getByRole("group", { name });
const rowNames = (name: string) =>
  within(section(name))
    .getAllByRole("listitem")
    .map((li) => li.getAttribute("aria-label"));
const commands = (bridge: MockBridge) => bridge.calls.filter((c) => !c.cmd.startsWith("plugin:")).map((c) => [c.cmd, c.args]);

describe("ModelManager lists", () => {
  it.each([
    {
      language: "en",
      downloaded: ["Base English"],
      available: ["Tiny English", "Small English", "Medium English", "Large v2", "Large v3", "Large v3 Turbo"],
      hint: /^Showing English-only models/,
    },
    {
      language: "fr",
      downloaded: ["Base English"],
      available: ["Tiny Multilingual", "Base Multilingual", "Small Multilingual", "Medium Multilingual", "Large v2", "Large v3", "Large v3 Turbo"],
      hint: /^Showing multilingual models only/,
    },
    {
      language: "auto",
      downloaded: ["Base English"],
      available: ["Tiny Multilingual", "Base Multilingual", "Small Multilingual", "Medium Multilingual", "Large v2", "Large v3", "Large v3 Turbo"],
      hint: /^Auto-detect needs a multilingual model/,
    },
  ])("language $language", ({ language, downloaded, available, hint }) => {
    setup({ language });
    expect(rowNames("Downloaded")).toEqual(downloaded);
    expect(rowNames("Available for Download")).toEqual(available);
    expect(screen.getByText(hint)).toBeTruthy();
  });

  it("shows a row's tags, badges, description and ratings", () => {
    setup({}, catalogue({ active: "BaseEn", downloaded: ["MediumEn"] }));
    const active = within(section("Downloaded")).getByRole("listitem", { name: "Base English" });
    expect(within(active).getByText("English")).toBeTruthy();
    expect(within(active).getByText("Recommended for CPU")).toBeTruthy();
    expect(within(active).getByText("Active")).toBeTruthy();
    expect(within(active).getByText(/Good balance of speed and accuracy for English/)).toBeTruthy();
    expect(within(active).getByRole("img", { name: "Speed 4 of 5" })).toBeTruthy();
    expect(within(active).getByRole("img", { name: "Accuracy 3 of 5" })).toBeTruthy();
    expect(within(active).getByRole("img", { name: "Active model" })).toBeTruthy();
    expect(within(active).queryByRole("button", { name: /^Use/ })).toBeNull();
    const other = within(section("Downloaded")).getByRole("listitem", { name: "Medium English" });
    expect(within(other).getByText("Recommended for GPU")).toBeTruthy();
    expect(within(other).queryByText("Active")).toBeNull();
    const large = within(section("Available for Download")).getByRole("listitem", { name: "Large v3" });
    expect(within(large).getByText("99 languages")).toBeTruthy();
    expect(within(large).getByRole("button", { name: "Download Large v3" }).textContent).toBe("3.1 GB");
  });

  it("hides an empty section", () => {
    setup({}, catalogue());
    expect(screen.queryByRole("group", { name: "Downloaded" })).toBeNull();
  });
});

describe("ModelManager download", () => {
  it("downloads, makes the model active and refreshes, with the progress of the events", async () => {
    const { bridge, onModelsChanged } = setup();
    const download = deferred();
    bridge.respond("download_model", () => download.promise);
    fireEvent.click(screen.getByRole("button", { name: "Download Small English" }));
    await act(() => settle());
    expect(screen.getByRole("img", { name: "Downloading Small English" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Download Tiny English" }).hasAttribute("disabled")).toBe(true);

    act(() => bridge.emit("model-download-progress", { model: "Small English", downloaded_bytes: 1_572_864, total_bytes: 488_636_416, percentage: 0.32 }));
    const card = screen.getByRole("status", { name: "Download progress" });
    expect(card.textContent).toBe("Small English0%2 MB / 466 MB");
    act(() => bridge.emit("model-download-progress", { model: "Small English", downloaded_bytes: 244_318_208, total_bytes: 488_636_416, percentage: 50 }));
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");

    download.resolve(null);
    await act(() => settle());
    expect(commands(bridge)).toEqual([
      ["download_model", { modelType: "SmallEn" }],
      ["set_whisper_model", { modelType: "SmallEn" }],
    ]);
    expect(onModelsChanged).toHaveBeenCalled();
    expect(screen.queryByRole("status", { name: "Download progress" })).toBeNull();
    expect(screen.getByRole("button", { name: "Download Tiny English" }).hasAttribute("disabled")).toBe(false);
  });

  it("a failed download shows the error line and sets no model", async () => {
    const { bridge } = setup();
    bridge.reject("download_model", "Model download failed: HTTP 404");
    fireEvent.click(screen.getByRole("button", { name: "Download Tiny English" }));
    await act(() => settle());
    // The line says once that the download failed.
    expect(screen.getByRole("alert").textContent).toBe("Couldn't download Tiny English: HTTP 404");
    expect(bridge.callsOf("set_whisper_model")).toEqual([]);
    expect(console.error).toHaveBeenCalledWith("Download failed:", "Model download failed: HTTP 404");
    // the next action clears the line
    fireEvent.click(screen.getByRole("button", { name: "Download Tiny English" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    { name: "the engine on the CPU, a large model", place: "cpu", model: "Large v3", asks: true },
    { name: "the engine on the CPU, a small model", place: "cpu", model: "Small English", asks: false },
    { name: "the engine on a GPU, a large model", place: "gpu", model: "Medium English", asks: false },
    { name: "the engine's place unknown, a large model", place: "unknown", model: "Medium English", asks: false },
  ] as const)("with $name the download asks first: $asks", async ({ place, model, asks }) => {
    const { bridge } = setup({ place });
    fireEvent.click(screen.getByRole("button", { name: `Download ${model}` }));
    await act(() => settle());
    const dialog = screen.queryByRole("dialog", { name: "Large model without GPU" });
    expect(dialog !== null).toBe(asks);
    expect(bridge.callsOf("download_model").length).toBe(asks ? 0 : 1);
  });

  it("the large-model question: Cancel starts nothing, Download Anyway downloads", async () => {
    const { bridge } = setup({ place: "cpu" });
    fireEvent.click(screen.getByRole("button", { name: "Download Large v3 Turbo" }));
    const dialog = screen.getByRole("dialog", { name: "Large model without GPU" });
    expect(dialog.textContent).toContain(
      "Large v3 Turbo (1.6 GB) is very slow without GPU acceleration. We recommend Base English for the best CPU experience.",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await act(() => settle());
    expect(bridge.callsOf("download_model")).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Download Large v3 Turbo" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Download Anyway" }));
    await act(() => settle());
    expect(bridge.callsOf("download_model").map((c) => c.args)).toEqual([{ modelType: "LargeV3Turbo" }]);
  });

  it("a download finished elsewhere hides the progress card and refreshes the models", async () => {
    const { bridge, onModelsChanged } = setup();
    act(() => bridge.emit("model-download-progress", { model: "Base Multilingual", downloaded_bytes: 1, total_bytes: 2, percentage: 50 }));
    expect(screen.getByRole("status", { name: "Download progress" })).toBeTruthy();
    act(() => bridge.emit("model-download-complete", "Base Multilingual"));
    expect(screen.queryByRole("status", { name: "Download progress" })).toBeNull();
    expect(onModelsChanged).toHaveBeenCalledTimes(1);
  });

  it("a download started elsewhere that fails leaves no progress behind and offers it again", async () => {
    const { bridge, onModelsChanged } = setup();
    await act(() => settle());
    act(() => bridge.emit("model-download-progress", { model: "Small English", downloaded_bytes: 21, total_bytes: 100, percentage: 21 }));
    expect(screen.getByRole("status", { name: "Download progress" })).toBeTruthy();
    act(() =>
      bridge.emit("model-download-failed", {
        model: "Small English",
        engine: "Whisper",
        model_type: "SmallEn",
        error: "Model download failed: Download stalled (no data for 30 s). Check your connection and try again.",
      }),
    );
    expect(screen.queryByRole("status", { name: "Download progress" })).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe(
      "Couldn't download Small English: Download stalled (no data for 30 s). Check your connection and try again.Try again",
    );
    // Again as from this list: the finished download becomes the active model.
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Try again" }));
    await act(() => settle());
    expect(commands(bridge)).toEqual([
      ["download_model", { modelType: "SmallEn" }],
      ["set_whisper_model", { modelType: "SmallEn" }],
    ]);
    expect(onModelsChanged).toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("its own failed download is said once, by the call's answer", async () => {
    const { bridge } = setup();
    const download = deferred();
    bridge.respond("download_model", () => download.promise);
    fireEvent.click(screen.getByRole("button", { name: "Download Tiny English" }));
    await act(() => settle());
    act(() =>
      bridge.emit("model-download-failed", { model: "Tiny English", engine: "Whisper", model_type: "TinyEn", error: "Model download failed: HTTP 404" }),
    );
    download.reject("Model download failed: HTTP 404");
    await act(() => settle());
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual(["Couldn't download Tiny English: HTTP 404"]);
  });

  it("unsubscribes when unmounted", async () => {
    const { bridge, view } = setup();
    await act(() => settle());
    expect(bridge.listenerCount("model-download-progress")).toBe(1);
    view.unmount();
    expect(bridge.listenerCount("model-download-progress")).toBe(0);
    expect(bridge.listenerCount("model-download-complete")).toBe(0);
  });
});

describe("ModelManager use and delete", () => {
  it("Use switches and refreshes; a failure names the model", async () => {
    const models = catalogue({ active: "BaseEn", downloaded: ["TinyEn"] });
    const { bridge, onModelsChanged } = setup({}, models);
    const answer = deferred();
    bridge.respond("set_whisper_model", () => answer.promise);
    fireEvent.click(screen.getByRole("button", { name: "Use Tiny English" }));
    await act(() => settle());
    expect(screen.getByRole("img", { name: "Switching to Tiny English" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Delete Base English" }).hasAttribute("disabled")).toBe(true);
    answer.resolve(null);
    await act(() => settle());
    expect(onModelsChanged).toHaveBeenCalled();

    bridge.reject("set_whisper_model", "Model not loaded");
    fireEvent.click(screen.getByRole("button", { name: "Use Tiny English" }));
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toBe("Couldn't switch to Tiny English: Model not loaded");
    expect(console.error).toHaveBeenCalledWith("Model switch failed:", "Model not loaded");
  });

  it.each([
    { model: "Tiny English", extra: false },
    { model: "Base English", extra: true },
  ])("deleting $model asks first (active sentence: $extra), then deletes and refreshes", async ({ model, extra }) => {
    const { bridge, onModelsChanged } = setup({}, catalogue({ active: "BaseEn", downloaded: ["TinyEn"] }));
    fireEvent.click(screen.getByRole("button", { name: `Delete ${model}` }));
    const dialog = screen.getByRole("dialog", { name: `Delete ${model}?` });
    expect(dialog.textContent).toContain("You can re-download it anytime.");
    expect(dialog.textContent!.includes("It's your active model")).toBe(extra);
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(bridge.callsOf("delete_model")).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: `Delete ${model}` }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await act(() => settle());
    expect(bridge.callsOf("delete_model").length).toBe(1);
    expect(onModelsChanged).toHaveBeenCalled();
  });

  it("a failed delete names the model", async () => {
    const { bridge } = setup({}, catalogue({ active: "BaseEn", downloaded: ["TinyEn"] }));
    bridge.reject("delete_model", "Permission denied");
    fireEvent.click(screen.getByRole("button", { name: "Delete Tiny English" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toBe("Couldn't delete Tiny English: Permission denied");
    expect(console.error).toHaveBeenCalledWith("Delete failed:", "Permission denied");
  });
});

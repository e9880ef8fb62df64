import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ModelInfo } from "../../../src/lib/types";
import { MultilingualDownloadBanner } from "../../../src/main/models/MultilingualDownloadBanner";
import { catalogue } from "../../fixtures/models";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

afterEach(() => cleanup());

function setup(options: { models?: ModelInfo[]; isAuto?: boolean } = {}) {
  const bridge = installMockBridge();
  const models = options.models ?? catalogue({ active: "BaseEn" });
  const onModelsChanged = vi.fn(async () => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  render(
    <MultilingualDownloadBanner
      activeModel={models.find((m) => m.active)!}
      models={models}
      onModelsChanged={onModelsChanged}
      isAuto={options.isAuto ?? false}
      languageLabel="German"
    />,
  );
  return { bridge, onModelsChanged };
}

describe("MultilingualDownloadBanner", () => {
  it.each([
    { isAuto: false, text: "Your active model (Base English) is English-only and can't transcribe German." },
    { isAuto: true, text: "Your active model (Base English) is English-only and can't auto-detect languages." },
  ])("offers the sibling (auto: $isAuto)", ({ isAuto, text }) => {
    setup({ isAuto });
    expect(screen.getByText(/is English-only and can't/).textContent).toBe(text);
    expect(screen.getByRole("button", { name: "Download Base Multilingual (142 MB)" })).toBeTruthy();
    expect(screen.getByText("or pick another below")).toBeTruthy();
  });

  it.each([
    { isAuto: false, text: "Your active model (Base English) is English-only. Download a multilingual model below to use German." },
    { isAuto: true, text: "Your active model (Base English) is English-only. Download a multilingual model below to enable auto-detect." },
  ])("without the sibling in the list it only explains (auto: $isAuto)", ({ isAuto, text }) => {
    setup({ isAuto, models: catalogue({ active: "BaseEn" }).filter((m) => m.model_type !== "Base") });
    expect(screen.getByRole("note").textContent).toBe(text);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("downloads the sibling with its progress, makes it active and refreshes", async () => {
    const { bridge, onModelsChanged } = setup();
    const download = deferred();
    bridge.respond("download_model", () => download.promise);
    fireEvent.click(screen.getByRole("button", { name: /Download Base Multilingual/ }));
    await act(() => settle());
    expect(screen.getByRole("status").textContent).toBe("Downloading Base Multilingual (142 MB) — 0%");
    act(() => bridge.emit("model-download-progress", { model: "Tiny English", downloaded_bytes: 1, total_bytes: 2, percentage: 90 }));
    act(() => bridge.emit("model-download-progress", { model: "Base Multilingual", downloaded_bytes: 1, total_bytes: 2, percentage: 41.6 }));
    expect(screen.getByRole("status").textContent).toBe("Downloading Base Multilingual (142 MB) — 42%");
    download.resolve(null);
    await act(() => settle());
    expect(bridge.calls.map((c) => [c.cmd, c.args]).filter(([cmd]) => !String(cmd).startsWith("plugin:"))).toEqual([
      ["download_model", { modelType: "Base" }],
      ["set_whisper_model", { modelType: "Base" }],
    ]);
    expect(onModelsChanged).toHaveBeenCalled();
  });

  it("a failure shows the error with Retry, which starts again", async () => {
    const { bridge } = setup();
    bridge.reject("download_model", "Model download failed: disk full");
    fireEvent.click(screen.getByRole("button", { name: /Download Base Multilingual/ }));
    await act(() => settle());
    // The note says once that the download failed.
    expect(screen.getByRole("alert").textContent).toBe("Download failed: disk full Retry");
    // The model is still English-only: the warning stays above the failure.
    expect(screen.getByText(/is English-only and can't/).textContent).toBe(
      "Your active model (Base English) is English-only and can't transcribe German.",
    );
    expect(console.error).toHaveBeenCalledWith("[MultilingualDownloadBanner] Download failed:", "Model download failed: disk full");
    bridge.respond("download_model", null);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await act(() => settle());
    expect(bridge.callsOf("download_model")).toHaveLength(2);
    expect(bridge.callsOf("set_whisper_model")).toHaveLength(1);
  });
});

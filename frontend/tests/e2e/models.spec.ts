// The model screens in the main window: a download driven by the native
// progress events to completion (the manager's card and the download strip
// both follow it), the downloaded model made active, then another one used;
// the large-model question with the GPU off; the delete confirmation.
import type { Page } from "@playwright/test";
import { expect, test } from "./harness";
import { catalogue } from "../fixtures/models";
import { openMainLayout, openView } from "./mainWindow";

const MB = 1024 * 1024;
const SMALL_BYTES = 466 * MB;

async function openModels(page: Page) {
  await openView(page, "Settings");
  await page.getByRole("tab", { name: "Speech & Models" }).click();
  const models = page.getByRole("region", { name: "Speech Models" });
  await expect(models).toBeVisible();
  return models;
}

test("a download follows the progress events to completion, then another model is used", async ({ page, bridge }) => {
  await openMainLayout(page, bridge, { models: catalogue({ active: "BaseEn", downloaded: ["TinyEn"] }) });
  const models = await openModels(page);
  const download = bridge.hold("download_model");
  await models.getByRole("button", { name: "Download Small English" }).click();
  await expect(models.getByRole("img", { name: "Downloading Small English" })).toBeVisible();
  await expect(models.getByRole("button", { name: "Download Tiny Multilingual" })).toHaveCount(0);
  await expect(models.getByRole("button", { name: "Download Medium English" })).toBeDisabled();

  const card = models.getByRole("status", { name: "Download progress" });
  const strip = page.getByRole("status").filter({ hasText: /^(Downloading .*…|Model downloaded successfully)/ });
  for (const [percentage, shown, bytes] of [
    [12.4, "12%", "58 MB / 466 MB"],
    [57.6, "58%", "268 MB / 466 MB"],
    [100, "100%", "466 MB / 466 MB"],
  ] as const) {
    await bridge.emit("model-download-progress", {
      model: "Small English",
      downloaded_bytes: Math.round((SMALL_BYTES * percentage) / 100),
      total_bytes: SMALL_BYTES,
      percentage,
    });
    await expect(card).toContainText(shown);
    await expect(card).toContainText(bytes);
    await expect(strip).toContainText(`Downloading Small English…${shown}`);
  }

  // The native side finishes: the model is there and becomes the active one.
  bridge.respond("get_available_models", catalogue({ active: "SmallEn", downloaded: ["TinyEn", "BaseEn"] }));
  bridge.respond("get_current_model", "Small English");
  await bridge.emit("model-download-complete", "Small English");
  download.resolve("/models/ggml-small.en.bin");
  await expect(card).toHaveCount(0);
  await expect(strip).toHaveText("Model downloaded successfully");
  await expect.poll(() => bridge.calls("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "SmallEn" }]);
  const downloaded = models.getByRole("group", { name: "Downloaded" });
  await expect(downloaded.getByRole("listitem", { name: "Small English" })).toContainText("Active");

  bridge.respond("get_available_models", catalogue({ active: "BaseEn", downloaded: ["TinyEn", "SmallEn"] }));
  await downloaded.getByRole("button", { name: "Use Base English" }).click();
  await expect(downloaded.getByRole("listitem", { name: "Base English" })).toContainText("Active");
  expect(bridge.calls("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "SmallEn" }, { modelType: "BaseEn" }]);
  expect(bridge.calls("download_model").map((c) => c.args)).toEqual([{ modelType: "SmallEn" }]);
});

test("with the GPU off a large model asks first; Cancel downloads nothing", async ({ page, bridge }) => {
  await openMainLayout(page, bridge, { models: catalogue({ active: "BaseEn" }), answers: { get_use_gpu: false } });
  const models = await openModels(page);
  await models.getByRole("button", { name: "Download Large v3", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Large model without GPU" });
  await expect(dialog).toContainText("Large v3 (3.1 GB) is very slow without GPU acceleration. We recommend Base English");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toHaveCount(0);
  expect(bridge.calls("download_model")).toEqual([]);
  await models.getByRole("button", { name: "Download Large v3", exact: true }).click();
  await page.getByRole("dialog", { name: "Large model without GPU" }).getByRole("button", { name: "Download Anyway" }).click();
  await expect.poll(() => bridge.calls("download_model").map((c) => c.args)).toEqual([{ modelType: "LargeV3" }]);
});

test("deleting the active model confirms first and names what happens next", async ({ page, bridge }) => {
  await openMainLayout(page, bridge, { models: catalogue({ active: "BaseEn", downloaded: ["TinyEn"] }) });
  const models = await openModels(page);
  await models.getByRole("button", { name: "Delete Base English" }).click();
  const dialog = page.getByRole("dialog", { name: "Delete Base English?" });
  await expect(dialog).toContainText("This will free 142 MB of disk space. You can re-download it anytime. It's your active model");
  bridge.respond("get_available_models", catalogue({ active: "TinyEn" }));
  await dialog.getByRole("button", { name: "Delete" }).click();
  await expect(models.getByRole("group", { name: "Downloaded" }).getByRole("listitem")).toHaveText([/Tiny English.*Active/]);
  expect(bridge.calls("delete_model").map((c) => c.args)).toEqual([{ modelType: "BaseEn" }]);
});

test("a refused download lands on the error line", async ({ page, bridge, watch }) => {
  watch.allow(/^Download failed: Model download failed: HTTP 404$/);
  await openMainLayout(page, bridge, { models: catalogue({ active: "BaseEn" }) });
  const models = await openModels(page);
  bridge.reject("download_model", "Model download failed: HTTP 404");
  await models.getByRole("button", { name: "Download Tiny English" }).click();
  await expect(models.getByRole("alert")).toHaveText("Couldn't download Tiny English: HTTP 404");
  expect(bridge.calls("set_whisper_model")).toEqual([]);
});

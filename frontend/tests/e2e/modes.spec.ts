// The modes view: a custom mode added, edited and deleted, the deleted one
// being the active mode (the native side resets it to "None" and the page
// reads that back), and a mode hotkey captured from the keyboard.
import { expect, test } from "./harness";
import { openMainLayout, openView } from "./mainWindow";

const HAIKU = { id: "custom-haiku", name: "Haiku", system_prompt: "Answer in 5-7-5." };

test("custom modes: add, edit, and delete the active one", async ({ page, bridge }) => {
  await openMainLayout(page, bridge, {
    answers: { get_custom_modes: [HAIKU], get_processing_mode: "custom-haiku" },
  });
  await expect(page.getByRole("button", { name: "Style: Haiku" })).toBeVisible();
  await openView(page, "Modes");
  const custom = page.getByRole("group", { name: "Custom" });
  await expect(custom.getByRole("listitem")).toHaveCount(1);

  // Add
  bridge.respond("add_custom_mode", { id: "custom-teams", name: "Teams", system_prompt: "Short and friendly." });
  await page.getByRole("button", { name: "Add custom mode" }).click();
  const form = page.getByRole("group", { name: "New custom mode" });
  await form.getByRole("textbox", { name: "Mode name" }).fill("Teams");
  await expect(form.getByRole("button", { name: "Save" })).toBeDisabled();
  await form.getByRole("textbox", { name: "System prompt" }).fill("Short and friendly.");
  await expect(form.getByLabel("Prompt length")).toHaveText("19/2000");
  await form.getByRole("button", { name: "Save" }).click();
  await expect(custom.getByRole("listitem", { name: "Teams" })).toContainText("Short and friendly.");
  expect(bridge.calls("add_custom_mode").map((c) => c.args)).toEqual([{ name: "Teams", systemPrompt: "Short and friendly." }]);

  // Edit
  const teams = custom.getByRole("listitem", { name: "Teams" });
  await teams.hover();
  await teams.getByRole("button", { name: "Edit mode Teams" }).click();
  const edit = custom.getByRole("listitem", { name: "Edit Teams" });
  await edit.getByRole("textbox", { name: "System prompt" }).fill("Short, friendly, no emoji.");
  await edit.getByRole("button", { name: "Save" }).click();
  await expect(custom.getByRole("listitem", { name: "Teams" })).toContainText("Short, friendly, no emoji.");
  expect(bridge.calls("update_custom_mode").map((c) => c.args)).toEqual([
    { id: "custom-teams", name: "Teams", systemPrompt: "Short, friendly, no emoji." },
  ]);

  // Delete the active mode: the native side resets the mode to "none".
  bridge.respond("get_processing_mode", "none");
  const haiku = custom.getByRole("listitem", { name: "Haiku" });
  await haiku.hover();
  await haiku.getByRole("button", { name: "Delete mode Haiku" }).click();
  await expect(custom.getByRole("listitem")).toHaveCount(1);
  expect(bridge.calls("delete_custom_mode").map((c) => c.args)).toEqual([{ id: "custom-haiku" }]);
  await expect.poll(() => bridge.calls("get_processing_mode").length).toBe(2);
  expect(bridge.calls("set_processing_mode")).toEqual([]);
  await openView(page, "Record");
  await expect(page.getByRole("button", { name: "Style: None" })).toBeVisible();
});

test("a mode hotkey is captured from the keyboard and saved; Escape cancels", async ({ page, bridge }) => {
  await openMainLayout(page, bridge);
  await openView(page, "Modes");
  const cleanUp = page.getByRole("listitem", { name: "Clean Up" });
  await cleanUp.getByRole("button", { name: "Set hotkey for Clean Up" }).click();
  await page.keyboard.press("Escape");
  await expect(cleanUp.getByRole("button", { name: "Set hotkey for Clean Up" })).toBeVisible();

  await cleanUp.getByRole("button", { name: "Set hotkey for Clean Up" }).click();
  await page.keyboard.press("Enter");
  await expect(cleanUp.getByRole("alert")).toHaveText("At least one modifier (Ctrl/Alt/Shift) is required");
  await page.keyboard.press("Control+Alt+KeyC");
  await expect(cleanUp).toContainText("Ctrl+Alt+C");
  await expect(cleanUp).toContainText("Alt combos can trigger app menus and swallow the paste.");
  await cleanUp.getByRole("button", { name: "Save hotkey for Clean Up" }).click();
  await expect(cleanUp.getByRole("button", { name: "Clear hotkey for Clean Up" })).toBeVisible();
  expect(bridge.calls("set_mode_hotkey").map((c) => c.args)).toEqual([{ modeId: "clean-up", hotkey: "Ctrl+Alt+C" }]);
});

test("a new custom mode's form opens in view, ready for its name", async ({ page, bridge }) => {
  await page.setViewportSize({ width: 900, height: 520 });
  const many = Array.from({ length: 6 }, (_, i) => ({ id: `custom-${i}`, name: `Mode ${i}`, system_prompt: "Be brief." }));
  await openMainLayout(page, bridge, { answers: { get_custom_modes: many } });
  await openView(page, "Modes");
  const add = page.getByRole("button", { name: "Add custom mode" });
  // At the bottom edge of the window, as after scrolling down to it.
  await add.evaluate((button) => button.scrollIntoView({ block: "end" }));
  await add.click();
  const form = page.getByRole("group", { name: "New custom mode" });
  await expect(form.getByRole("button", { name: "Save" })).toBeInViewport();
  await expect(form.getByRole("textbox", { name: "Mode name" })).toBeFocused();
});

// The dictionary view against a native side that keeps at most 100
// replacement pairs: the 101st is shown at once, refused, taken back with the
// refusal shown, and what the user typed is still in the fields.
import { expect, test } from "./harness";
import { openMainLayout, openView } from "./mainWindow";

const TOO_MANY = "Settings error: Too many dictionary replacements (max 100)";
const FULL = Array.from({ length: 100 }, (_, i) => ({ from: `word${i}`, to: `Word ${i}` }));

test("a refused 101st pair rolls back with its message and keeps the fields", async ({ page, bridge, watch }) => {
  watch.allow(/^\[DictionaryStore\] Failed to persist replacements: Settings error: Too many/);
  await openMainLayout(page, bridge, { answers: { get_dictionary_replacements: FULL } });
  await openView(page, "Dictionary");
  const pairs = page.getByRole("list", { name: "Replacement pairs" }).getByRole("listitem");
  await expect(pairs).toHaveCount(100);

  const save = bridge.hold("set_dictionary_replacements");
  await page.getByRole("textbox", { name: "Find", exact: true }).fill("kubernetes");
  await page.getByRole("textbox", { name: "Replace with" }).fill("Kubernetes");
  await page.getByRole("button", { name: "Add replacement" }).click();
  await expect(pairs).toHaveCount(101);
  await expect.poll(() => bridge.calls("set_dictionary_replacements").length).toBe(1);
  const sent = bridge.calls("set_dictionary_replacements")[0].args.replacements as unknown[];
  expect(sent).toHaveLength(101);
  expect(sent[100]).toEqual({ from: "kubernetes", to: "Kubernetes" });

  save.reject(TOO_MANY);
  await expect(pairs).toHaveCount(100);
  await expect(page.getByRole("alert")).toHaveText(`Couldn't save: ${TOO_MANY}`);
  await expect(page.getByRole("textbox", { name: "Find", exact: true })).toHaveValue("kubernetes");
  await expect(page.getByRole("textbox", { name: "Replace with" })).toHaveValue("Kubernetes");
});

test("terms are added with Enter and removed; a saved add empties the field", async ({ page, bridge }) => {
  await openMainLayout(page, bridge, { answers: { get_dictionary_vocabulary: ["Tindlewick"] } });
  await openView(page, "Dictionary");
  const terms = page.getByRole("list", { name: "Terms" }).getByRole("listitem");
  await expect(terms).toHaveText(["Tindlewick"]);
  await page.getByRole("textbox", { name: "Add a term" }).fill("  Playwright ");
  await page.getByRole("textbox", { name: "Add a term" }).press("Enter");
  await expect(terms).toHaveText(["Tindlewick", "Playwright"]);
  await expect(page.getByRole("textbox", { name: "Add a term" })).toHaveValue("");
  await page.getByRole("button", { name: "Remove term Tindlewick" }).click();
  await expect(terms).toHaveText(["Playwright"]);
  expect(bridge.calls("set_dictionary_vocabulary").map((c) => c.args.vocabulary)).toEqual([
    ["Tindlewick", "Playwright"],
    ["Playwright"],
  ]);
});

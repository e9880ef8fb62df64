import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useDictionaryStore } from "../../../src/lib/stores/dictionaryStore";
import type { DictionaryReplacement } from "../../../src/lib/types";
import { DictionaryView } from "../../../src/main/views/DictionaryView";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

afterEach(() => cleanup());

const TOO_MANY = "Settings error: Too many dictionary replacements (max 100)";

async function setup(replacements: DictionaryReplacement[] = [], vocabulary: string[] = []) {
  const bridge = installMockBridge();
  bridge.respond("get_dictionary_replacements", replacements);
  bridge.respond("get_dictionary_vocabulary", vocabulary);
  vi.spyOn(console, "error").mockImplementation(() => {});
  await useDictionaryStore.getState().restore();
  useDictionaryStore.setState({ saveError: null });
  render(<DictionaryView />);
  return bridge;
}

const group = (name: string) => screen.getByRole("group", { name });
const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
const pairs = () =>
  within(group("Replacements"))
    .queryAllByRole("listitem")
    .map((li) => li.textContent);

describe("DictionaryView", () => {
  it("shows both empty states and no count", async () => {
    await setup();
    expect(within(group("Replacements")).getByText("No replacements yet")).toBeTruthy();
    expect(within(group("Vocabulary Hints")).getByText("No vocabulary hints yet")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Dictionary" }).nextSibling).toBeNull();
  });

  it("shows the pairs and terms with their combined count", async () => {
    await setup([{ from: "teh", to: "the" }], ["Tindlewick", "Kubernetes"]);
    expect(pairs()).toEqual(["teh→the"]);
    expect(within(group("Vocabulary Hints")).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Tindlewick",
      "Kubernetes",
    ]);
    expect(screen.getByRole("heading", { name: "Dictionary" }).nextSibling!.textContent).toBe("3");
  });

  it("adds a trimmed pair, an empty replacement included, and empties the fields once saved", async () => {
    const bridge = await setup([{ from: "a", to: "b" }]);
    expect(screen.getByRole("button", { name: "Add replacement" }).hasAttribute("disabled")).toBe(true);
    type("Find", "  um  ");
    type("Replace with", "   ");
    fireEvent.click(screen.getByRole("button", { name: "Add replacement" }));
    await act(() => settle());
    expect(bridge.callsOf("set_dictionary_replacements").map((c) => c.args)).toEqual([
      { replacements: [{ from: "a", to: "b" }, { from: "um", to: "" }] },
    ]);
    expect(pairs()).toEqual(["a→b", "um→"]);
    expect(field("Find").value).toBe("");
    expect(field("Replace with").value).toBe("");
  });

  it("a refused pair (the native side's limit) restores the list, shows why and keeps what was typed", async () => {
    const full = Array.from({ length: 3 }, (_, i) => ({ from: `w${i}`, to: `x${i}` }));
    const bridge = await setup(full);
    const answer = deferred();
    bridge.respond("set_dictionary_replacements", () => answer.promise);
    type("Find", "one more");
    type("Replace with", "pair");
    fireEvent.click(screen.getByRole("button", { name: "Add replacement" }));
    await act(() => settle());
    expect(pairs()).toHaveLength(4);
    answer.reject(TOO_MANY);
    await act(() => settle());
    expect(pairs()).toEqual(["w0→x0", "w1→x1", "w2→x2"]);
    expect(screen.getByRole("alert").textContent).toBe(`Couldn't save: ${TOO_MANY}`);
    expect(field("Find").value).toBe("one more");
    expect(field("Replace with").value).toBe("pair");
  });

  it("text typed while a save runs is kept", async () => {
    const bridge = await setup();
    const answer = deferred();
    bridge.respond("set_dictionary_vocabulary", () => answer.promise);
    type("Add a term", "Vitest");
    fireEvent.submit(field("Add a term"));
    await act(() => settle());
    type("Add a term", "Vite");
    answer.resolve(null);
    await act(() => settle());
    expect(field("Add a term").value).toBe("Vite");
  });

  it("removes a pair by its position", async () => {
    const bridge = await setup([{ from: "a", to: "1" }, { from: "b", to: "2" }]);
    fireEvent.click(screen.getByRole("button", { name: "Remove replacement b" }));
    await act(() => settle());
    expect(bridge.callsOf("set_dictionary_replacements").map((c) => c.args)).toEqual([{ replacements: [{ from: "a", to: "1" }] }]);
    expect(pairs()).toEqual(["a→1"]);
  });

  it("Enter adds a trimmed term; Enter with only blanks adds nothing", async () => {
    const bridge = await setup([], ["x", "x"]);
    type("Add a term", "   ");
    fireEvent.submit(field("Add a term"));
    await act(() => settle());
    expect(bridge.callsOf("set_dictionary_vocabulary")).toEqual([]);
    type("Add a term", "  Playwright ");
    fireEvent.submit(field("Add a term"));
    await act(() => settle());
    expect(bridge.callsOf("set_dictionary_vocabulary").map((c) => c.args)).toEqual([{ vocabulary: ["x", "x", "Playwright"] }]);
    expect(field("Add a term").value).toBe("");
  });

  it("removing a repeated term removes that occurrence", async () => {
    const bridge = await setup([], ["x", "y", "x"]);
    const removes = within(group("Vocabulary Hints")).getAllByRole("button", { name: "Remove term x" });
    fireEvent.click(removes[1]);
    await act(() => settle());
    expect(bridge.callsOf("set_dictionary_vocabulary").map((c) => c.args)).toEqual([{ vocabulary: ["x", "y"] }]);
  });

  it("a refused term shows the error and keeps the field; the next edit clears the error", async () => {
    const bridge = await setup();
    bridge.reject("set_dictionary_vocabulary", "Settings error: Vocabulary terms must be 100 characters or fewer");
    type("Add a term", "x".repeat(101));
    fireEvent.click(screen.getByRole("button", { name: "Add term" }));
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toMatch(/^Couldn't save: Settings error: Vocabulary terms/);
    expect(field("Add a term").value).toBe("x".repeat(101));
    bridge.respond("set_dictionary_vocabulary", null);
    type("Add a term", "ok");
    fireEvent.click(screen.getByRole("button", { name: "Add term" }));
    await act(() => settle());
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

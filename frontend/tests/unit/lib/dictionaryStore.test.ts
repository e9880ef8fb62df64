import { describe, expect, it, vi } from "vitest";
import { createDictionaryStore } from "../../../src/lib/stores/dictionaryStore";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

/** A bridge whose list writes answer when the test says, in call order. */
function setup(cmd: "set_dictionary_vocabulary" | "set_dictionary_replacements") {
  const bridge = installMockBridge();
  const answers: Array<ReturnType<typeof deferred>> = [];
  bridge.respond(cmd, () => {
    const answer = deferred();
    answers.push(answer);
    return answer.promise;
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
  const store = createDictionaryStore();
  const sent = () => bridge.callsOf(cmd).map((c) => Object.values(c.args!)[0]);
  return { bridge, store, answers, sent };
}

describe("restore", () => {
  it("reads both lists", async () => {
    const bridge = installMockBridge();
    bridge.respond("get_dictionary_replacements", [{ from: "teh", to: "the" }]);
    bridge.respond("get_dictionary_vocabulary", ["Tindlewick"]);
    const store = createDictionaryStore();
    await store.getState().restore();
    expect(store.getState()).toMatchObject({ replacements: [{ from: "teh", to: "the" }], vocabulary: ["Tindlewick"] });
  });

  it("a failure is logged and leaves both lists empty", async () => {
    const bridge = installMockBridge();
    bridge.reject("get_dictionary_vocabulary", "IO error");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const store = createDictionaryStore();
    await store.getState().restore();
    expect(store.getState()).toMatchObject({ replacements: [], vocabulary: [] });
    expect(console.error).toHaveBeenCalledWith("[DictionaryStore] Failed to restore:", "IO error");
  });
});

describe("edits", () => {
  it("show at once and send the whole list", async () => {
    const { store, answers, sent } = setup("set_dictionary_replacements");
    const done = store.getState().addReplacement("gonna", "going to");
    expect(store.getState().replacements).toEqual([{ from: "gonna", to: "going to" }]);
    expect(sent()).toEqual([[{ from: "gonna", to: "going to" }]]);
    answers[0].resolve(null);
    await done;
    expect(store.getState().saveError).toBeNull();
  });

  it("a refused vocabulary save restores the list, shows the error, and the next edit clears it", async () => {
    const { store, answers } = setup("set_dictionary_vocabulary");
    store.setState({ vocabulary: [] });
    const first = store.getState().addVocabWord("Kubernetes");
    answers[0].resolve(null);
    await first;
    const second = store.getState().addVocabWord("x".repeat(101));
    answers[1].reject("Settings error: Vocabulary terms must be 100 characters or fewer");
    await second;
    expect(store.getState().vocabulary).toEqual(["Kubernetes"]);
    expect(store.getState().saveError).toBe("Couldn't save: Settings error: Vocabulary terms must be 100 characters or fewer");
    expect(console.error).toHaveBeenCalledWith(
      "[DictionaryStore] Failed to persist vocabulary:",
      "Settings error: Vocabulary terms must be 100 characters or fewer",
    );
    const third = store.getState().addVocabWord("Vitest");
    expect(store.getState().saveError).toBeNull();
    answers[2].resolve(null);
    await third;
    expect(store.getState().vocabulary).toEqual(["Kubernetes", "Vitest"]);
  });

  it.each([
    {
      name: "the first refused late keeps the second edit on screen and saves it",
      first: "reject",
      shows: ["base", "second"],
      sentSecond: ["base", "second"],
    },
    {
      name: "both accepted keep both",
      first: "resolve",
      shows: ["base", "first", "second"],
      sentSecond: ["base", "first", "second"],
    },
  ] as const)("two quick edits: $name", async ({ first, shows, sentSecond }) => {
    const { store, answers, sent } = setup("set_dictionary_vocabulary");
    const bootstrap = store.getState().setVocabulary(["base"]);
    answers[0].resolve(null);
    await bootstrap;

    const e1 = store.getState().addVocabWord("first");
    const e2 = store.getState().addVocabWord("second");
    expect(store.getState().vocabulary).toEqual(["base", "first", "second"]);
    // One write at a time: the second waits for the first's answer.
    expect(sent()).toHaveLength(2);
    if (first === "reject") answers[1].reject("refused");
    else answers[1].resolve(null);
    await settle();
    expect(store.getState().vocabulary).toEqual(shows);
    expect(sent().at(-1)).toEqual(sentSecond);
    answers[2].resolve(null);
    await Promise.all([e1, e2]);
    expect(store.getState().vocabulary).toEqual(shows);
    expect(store.getState().saveError).toBe(first === "reject" ? "Couldn't save: refused" : null);
  });

  it("edits waiting together are saved one at a time, each on the last accepted list", async () => {
    const { store, answers, sent } = setup("set_dictionary_vocabulary");
    const edits = [store.getState().addVocabWord("one"), store.getState().addVocabWord("two"), store.getState().addVocabWord("three")];
    for (let i = 0; i < 3; i++) {
      await settle();
      answers[i].resolve(null);
    }
    await Promise.all(edits);
    expect(sent()).toEqual([["one"], ["one", "two"], ["one", "two", "three"]]);
    expect(store.getState().vocabulary).toEqual(["one", "two", "three"]);
  });

  it("removing by position removes what the user saw there, also behind a refused edit", async () => {
    const { store, answers, sent } = setup("set_dictionary_replacements");
    const a = { from: "a", to: "1" };
    const b = { from: "b", to: "2" };
    const boot = store.getState().setReplacements([a, b]);
    answers[0].resolve(null);
    await boot;
    const add = store.getState().addReplacement("c", "3");
    const remove = store.getState().removeReplacement(1);
    expect(store.getState().replacements).toEqual([a, { from: "c", to: "3" }]);
    answers[1].reject("Settings error: Too many dictionary replacements (max 100)");
    await settle();
    expect(sent().at(-1)).toEqual([a]);
    answers[2].resolve(null);
    await Promise.all([add, remove]);
    expect(store.getState().replacements).toEqual([a]);
  });

  it("removing a repeated word removes the occurrence at that position", async () => {
    const { store, answers } = setup("set_dictionary_vocabulary");
    const boot = store.getState().setVocabulary(["x", "y", "x"]);
    answers[0].resolve(null);
    await boot;
    const add = store.getState().addVocabWord("z");
    const remove = store.getState().removeVocabWord(2);
    answers[1].reject("refused");
    await settle();
    answers[2].resolve(null);
    await Promise.all([add, remove]);
    expect(store.getState().vocabulary).toEqual(["x", "y"]);
  });

  it("each edit tells whether it was saved, so a form can keep what was typed when it was not", async () => {
    const { store, answers } = setup("set_dictionary_replacements");
    const refused = store.getState().addReplacement("a", "1");
    const saved = store.getState().addReplacement("b", "2");
    answers[0].reject("Settings error: Too many dictionary replacements (max 100)");
    await settle();
    answers[1].resolve(null);
    expect(await refused).toBe(false);
    expect(await saved).toBe(true);
    expect(store.getState().replacements).toEqual([{ from: "b", to: "2" }]);
  });

  it("the lists are saved independently", async () => {
    const bridge = installMockBridge();
    const vocab = deferred();
    bridge.respond("set_dictionary_vocabulary", () => vocab.promise);
    const store = createDictionaryStore();
    void store.getState().addVocabWord("slow");
    await store.getState().addReplacement("fast", "quick");
    expect(bridge.callsOf("set_dictionary_replacements")).toHaveLength(1);
    vocab.resolve(null);
  });
});

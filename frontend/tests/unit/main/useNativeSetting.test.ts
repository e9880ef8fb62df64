import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useNativeSetting } from "../../../src/main/settings/useNativeSetting";
import { deferred, settle } from "../support/mockBridge";

afterEach(() => cleanup());

describe("useNativeSetting", () => {
  it("keeps a change the user made before the read answered", async () => {
    const read = deferred<boolean>();
    const save = vi.fn(async () => {});
    const { result } = renderHook(() =>
      useNativeSetting({ initial: false, load: () => read.promise, loadFailed: "x", save, saveFailed: "y" }),
    );
    await act(() => result.current.set(true));
    await act(async () => {
      read.resolve(false);
      await settle();
    });
    expect(result.current.value).toBe(true);
    expect(save).toHaveBeenCalledWith(true);
  });

  it.each([
    { mode: "optimistic" as const, pending: true, refused: false, accepted: true },
    { mode: "confirmed" as const, pending: false, refused: false, accepted: true },
  ])("$mode: shows $pending while pending, $refused when refused, $accepted when accepted", async (c) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let answer = deferred();
    const { result } = renderHook(() =>
      useNativeSetting({ initial: false, load: null, loadFailed: "", save: () => answer.promise, saveFailed: "refused:", mode: c.mode }),
    );
    let outcome: Promise<unknown>;
    act(() => {
      outcome = result.current.set(true);
    });
    expect(result.current.value).toBe(c.pending);
    await act(async () => {
      answer.reject("no");
      await settle();
    });
    expect(await outcome!).toBe("no");
    expect(result.current.value).toBe(c.refused);
    expect(console.error).toHaveBeenCalledWith("refused:", "no");
    answer = deferred();
    act(() => {
      outcome = result.current.set(true);
    });
    await act(async () => {
      answer.resolve(null);
      await settle();
    });
    expect(await outcome!).toBeNull();
    expect(result.current.value).toBe(c.accepted);
  });
});

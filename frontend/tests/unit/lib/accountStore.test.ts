import { describe, expect, it, vi } from "vitest";
import { createAccountStore } from "../../../src/lib/stores/accountStore";
import { installMockBridge } from "../support/mockBridge";

describe("AccountStore", () => {
  it.each([
    { answer: "linked", linked: true },
    { answer: "a-real-looking-token-5f2c", linked: true },
    { answer: null, linked: false },
    { answer: "", linked: false },
  ])("an answer of $answer means linked: $linked", async ({ answer, linked }) => {
    installMockBridge().respond("get_user_token_status", answer);
    const store = createAccountStore();
    expect(store.getState().isLoading).toBe(true);
    await store.getState().restore();
    expect(store.getState()).toMatchObject({ linked, isLoading: false });
  });

  it("keeps no token: not in its state, the console or web storage", async () => {
    const token = "tw_user_9d8c7b6a5f4e3d2c1b0a";
    installMockBridge().respond("get_user_token_status", token);
    const logs = [vi.spyOn(console, "log"), vi.spyOn(console, "info"), vi.spyOn(console, "warn"), vi.spyOn(console, "error")];
    const store = createAccountStore();
    await store.getState().restore();
    expect(JSON.stringify(store.getState())).not.toContain(token);
    expect(Object.values(store.getState())).not.toContain(token);
    for (const log of logs) expect(JSON.stringify(log.mock.calls)).not.toContain(token);
    for (const area of [localStorage, sessionStorage])
      for (let i = 0; i < area.length; i++) expect(area.getItem(area.key(i)!)).not.toContain(token);
  });

  it("a failed read is logged and counts as not linked", async () => {
    installMockBridge().reject("get_user_token_status", "Auth error: keychain");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = createAccountStore();
    await store.getState().restore();
    expect(store.getState()).toMatchObject({ linked: false, isLoading: false });
    expect(error).toHaveBeenCalled();
  });

  it("setLinked switches the gate", () => {
    const store = createAccountStore();
    store.getState().setLinked(true);
    expect(store.getState().linked).toBe(true);
    store.getState().setLinked(false);
    expect(store.getState().linked).toBe(false);
  });

  it("marks a link ended by the user as signed out until the next link", async () => {
    installMockBridge().respond("get_user_token_status", null);
    const store = createAccountStore();
    await store.getState().restore();
    expect(store.getState().signedOut).toBe(false);
    store.getState().setLinked(true);
    store.getState().setLinked(false);
    expect(store.getState()).toMatchObject({ linked: false, signedOut: true });
    store.getState().setLinked(true);
    expect(store.getState()).toMatchObject({ linked: true, signedOut: false });
  });

  it("keeps the identity a link reported until the link ends", () => {
    const store = createAccountStore();
    store.getState().setLinked(true);
    store.getState().setIdentity("ada@example.com", "Ada");
    expect(store.getState()).toMatchObject({ email: "ada@example.com", displayName: "Ada" });
    store.getState().setIdentity("", null);
    expect(store.getState()).toMatchObject({ email: null, displayName: null });
    store.getState().setIdentity("ada@example.com", "Ada");
    store.getState().setLinked(false);
    expect(store.getState()).toMatchObject({ linked: false, email: null, displayName: null });
    expect(localStorage.length + sessionStorage.length).toBe(0);
  });
});

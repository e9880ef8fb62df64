import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { useAccountStore } from "../../../src/lib/stores/accountStore";
import { HINT_DELAY_MS } from "../../../src/main/components/HintButton";
import { SWITCH_ACCOUNT_QUESTION } from "../../../src/main/settings/useAccountLink";
import { deferred, settle } from "../support/mockBridge";
import { startReferenceBackend } from "../support/referenceBackend";
import { renderSettings, settingsBridge } from "../support/settingsView";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  useAccountStore.setState({ linked: true, email: null, displayName: null, signedOut: false });
});

const button = (label: string | RegExp) => screen.getByRole("button", { name: label });
const card = (name: string) => screen.getByRole("region", { name });

describe("the account card", () => {
  it("signs in through the browser without a nonce and links on the deep link", async () => {
    const bridge = settingsBridge();
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button("Sign in to link account"));
    expect(bridge.callsOf("open_signin_browser")).toEqual([{ cmd: "open_signin_browser", args: { nonce: null } }]);
    expect(card("Link Web Account").textContent).toContain("Waiting for sign-in…");
    expect(bridge.callsOf("poll_claim_by_nonce")).toHaveLength(0);
    bridge.respond("get_user_token_status", "linked");
    useAccountStore.setState({ linked: false });
    act(() => bridge.emit("deep-link-claim-success", { email: "ada@example.com", display_name: "Ada" }));
    await act(() => settle());
    expect(card("Link Web Account").textContent).toBe("Link Web AccountLinked to ada@example.com");
    expect(useAccountStore.getState()).toMatchObject({ linked: true, email: "ada@example.com", displayName: "Ada" });
  });

  it.each([
    { how: "a failed browser start", act: "open" },
    { how: "a deep-link error", act: "event" },
  ])("shows $how under the button", async ({ act: what }) => {
    const bridge = settingsBridge();
    if (what === "open") bridge.reject("open_signin_browser", "No browser could be opened");
    await renderSettings({ initialTab: "about" });
    if (what === "open") fireEvent.click(button("Sign in to link account"));
    else act(() => bridge.emit("deep-link-claim-error", "No browser could be opened"));
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toBe("No browser could be opened");
    expect(button("Sign in to link account")).toBeTruthy();
  });

  it("Cancel stops waiting", async () => {
    settingsBridge();
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button("Sign in to link account"));
    fireEvent.click(button("Cancel"));
    expect(button("Sign in to link account")).toBeTruthy();
  });

  it("links with a setup code, cleaned as typed", async () => {
    const bridge = settingsBridge();
    const answer = deferred();
    bridge.respond("claim_user_token", () => answer.promise);
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button("Enter code manually"));
    const link = within(card("Link Web Account")).getByRole("link", { name: "dashboard" });
    expect(link.getAttribute("href")).toBe("https://site.test/dashboard");
    const field = screen.getByRole("textbox", { name: "Setup code" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "ab-" } });
    expect(field.value).toBe("AB");
    expect((button("Link") as HTMLButtonElement).disabled).toBe(true);
    // Pasted whole: the cleaning, not the field, keeps it to six characters.
    fireEvent.change(field, { target: { value: "ab-12 c" } });
    expect(field.value).toBe("AB12C");
    expect(field.maxLength).toBe(-1);
    fireEvent.click(button("Link"));
    expect(bridge.callsOf("claim_user_token")).toEqual([
      { cmd: "claim_user_token", args: { token: null, setupCode: "AB12C" } },
    ]);
    expect(field.disabled).toBe(true);
    expect(button("Linking")).toBeTruthy();
    await act(async () => {
      answer.resolve({ user_token: "linked", email: "grace@example.com", display_name: null });
      await settle();
    });
    expect(card("Link Web Account").textContent).toBe("Link Web AccountLinked to grace@example.com");
    expect(useAccountStore.getState()).toMatchObject({ linked: true, email: "grace@example.com" });
  });

  it("links with a setup code the reference backend issued, pasted as its page shows it", async () => {
    const backend = await startReferenceBackend();
    try {
      const { setupCode, page } = await backend.signIn("grace@example.com");
      expect(setupCode, page).not.toBeNull();
      const bridge = settingsBridge();
      // The native side sends the code the field passed on to the backend.
      bridge.respond("claim_user_token", async (args: Record<string, unknown> | undefined) => {
        const { status, body } = await backend.claimBySetupCode("machine-1", String(args?.setupCode));
        if (status !== 200) throw body.error;
        return { user_token: body.user_token, email: body.email, display_name: body.display_name };
      });
      await renderSettings({ initialTab: "about" });
      fireEvent.click(button("Enter code manually"));
      const field = screen.getByRole("textbox", { name: "Setup code" }) as HTMLInputElement;
      fireEvent.change(field, { target: { value: setupCode } });
      expect(field.value).toBe(setupCode);
      fireEvent.click(button("Link"));
      await waitFor(() => expect(card("Link Web Account").textContent).toBe("Link Web AccountLinked to grace@example.com"), {
        timeout: 15_000,
      });
      expect(screen.queryByRole("alert")).toBeNull();
    } finally {
      backend.stop();
    }
  });

  it("shows a refused setup code", async () => {
    const bridge = settingsBridge();
    bridge.reject("claim_user_token", "That code has expired");
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button("Enter code manually"));
    fireEvent.change(screen.getByRole("textbox", { name: "Setup code" }), { target: { value: "ABCD12" } });
    fireEvent.click(button("Link"));
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toBe("That code has expired");
  });

  it("signs out of a linked account", async () => {
    const bridge = settingsBridge({ get_user_token_status: "linked" });
    await renderSettings({ initialTab: "about" });
    expect(card("Link Web Account").textContent).toContain("Account linked");
    // The hint is the page's own: it shows after a rest on the button and
    // leaves with it (a desktop tooltip of a title stayed over the next screen).
    expect(button("Sign out").getAttribute("title")).toBeNull();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.pointerEnter(button("Sign out"));
    act(() => vi.advanceTimersByTime(HINT_DELAY_MS));
    expect(screen.getByRole("tooltip").textContent).toMatch(/^Clears your active session on this machine\./);
    expect(button("Sign out").getAttribute("aria-describedby")).toBe(screen.getByRole("tooltip").id);
    vi.useRealTimers();
    fireEvent.pointerDown(button("Sign out"));
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.click(button("Sign out"));
    await act(() => settle());
    expect(bridge.callsOf("sign_out")).toHaveLength(1);
    expect(useAccountStore.getState()).toMatchObject({ linked: false, signedOut: true });
    expect(button("Sign in to link account")).toBeTruthy();
  });

  it.each([
    { confirmed: false, calls: 0, linked: true },
    { confirmed: true, calls: 1, linked: false },
  ])("switch account, confirmed: $confirmed", async ({ confirmed, calls, linked }) => {
    const bridge = settingsBridge({ get_user_token_status: "linked" });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(confirmed);
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button("Switch account"));
    await act(() => settle());
    expect(confirm).toHaveBeenCalledWith(SWITCH_ACCOUNT_QUESTION);
    expect(SWITCH_ACCOUNT_QUESTION.split("\n")).toHaveLength(3);
    expect(SWITCH_ACCOUNT_QUESTION.split("\n")[0]).toBe("Switch account?");
    expect(bridge.callsOf("switch_account")).toHaveLength(calls);
    expect(bridge.callsOf("sign_out")).toHaveLength(0);
    expect(useAccountStore.getState().linked).toBe(linked);
  });

  it("logs a failed sign-out and stays linked", async () => {
    const bridge = settingsBridge({ get_user_token_status: "linked" });
    bridge.reject("sign_out", "Keyring error");
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button("Sign out"));
    await act(() => settle());
    expect(consoleError).toHaveBeenCalledWith("[Settings] sign_out failed", "Keyring error");
    expect(useAccountStore.getState().linked).toBe(true);
    expect(card("Link Web Account").textContent).toContain("Account linked");
  });

  it("masks the linked address while streamer mode is on", async () => {
    localStorage.setItem("tw_streamer_mode", "1");
    const bridge = settingsBridge();
    await renderSettings({ initialTab: "about" });
    bridge.respond("get_user_token_status", "linked");
    act(() => bridge.emit("deep-link-claim-success", { email: "ada@example.com", display_name: "Ada" }));
    await act(() => settle());
    expect(card("Link Web Account").textContent).toBe("Link Web AccountLinked to user@***");
    expect(document.body.textContent).not.toContain("ada@example.com");
  });

  it("offers the streamer switch to anyone while the mode is on, to turn it off", async () => {
    // After a restart: the flag is stored, the account's address is not known.
    localStorage.setItem("tw_streamer_mode", "1");
    settingsBridge();
    await renderSettings();
    const mode = within(card("Streamer Mode")).getByRole("button");
    expect(mode.textContent).toBe("STREAMING — click to stop");
    fireEvent.click(mode);
    expect(localStorage.getItem("tw_streamer_mode")).toBeNull();
    // Off, the switch is the streamer account's again.
    expect(screen.queryByRole("region", { name: "Streamer Mode" })).toBeNull();
  });

  it("offers the streamer switch only to the streamer's account", async () => {
    settingsBridge();
    useAccountStore.setState({ email: "someone@example.com" });
    const first = await renderSettings();
    expect(screen.queryByRole("region", { name: "Streamer Mode" })).toBeNull();
    first.unmount();
    useAccountStore.setState({ email: "STREAMER.aks535h@example.com" });
    await renderSettings();
    const mode = within(card("Streamer Mode")).getByRole("button");
    expect(mode.textContent).toBe("OffCtrl+Shift+S");
    fireEvent.click(mode);
    expect(mode.textContent).toBe("STREAMING — click to stop");
    expect(localStorage.getItem("tw_streamer_mode")).toBe("1");
  });
});

describe("the About card", () => {
  it("shows the version and the platform", async () => {
    settingsBridge();
    await renderSettings({ initialTab: "about" });
    const about = card("About");
    expect(about.textContent).toContain("Version 0.6.17");
    expect(within(about).getByText("Linux x86_64")).toBeTruthy();
    expect(within(card("Links")).getByRole("link").textContent).toBe("site.test");
    expect(screen.getByRole("link", { name: "Join Tindlewick Community on Discord" })).toBeTruthy();
  });

  it("shows an ellipsis until the version is known", async () => {
    const bridge = settingsBridge();
    bridge.respond("plugin:app|version", () => deferred().promise);
    await renderSettings({ initialTab: "about" });
    expect(card("About").textContent).toContain("Version …");
  });
});

describe("the Updates card", () => {
  const status = () => screen.getByRole("status", { name: "Update status" });

  it.each([
    { update: { status: "checking" }, text: "Checking for updates…", busy: true },
    { update: { status: "up-to-date" }, text: "You're on the latest version.", busy: false },
    { update: { status: "downloading", version: "0.6.18", progress: 41.6 }, text: "Downloading v0.6.18… 42%", busy: true },
    { update: { status: "ready", version: "0.6.18", notes: "", beta: true }, text: "v0.6.18 (beta) is downloaded.Restart to update", busy: false },
    { update: { status: "installing", version: "0.6.18" }, text: "Installing… Tindlewick will restart.", busy: true },
    { update: { status: "error", message: "offline" }, text: "", busy: false },
    { update: { status: "idle" }, text: "", busy: false },
  ])("$update.status reads $text", async ({ update, text, busy }) => {
    settingsBridge({ get_update_status: update });
    await renderSettings({ initialTab: "about" });
    expect(status().textContent).toBe(text);
    expect((button("Check for updates") as HTMLButtonElement).disabled).toBe(busy);
  });

  it("shows a failed check only after the user asked for one", async () => {
    const bridge = settingsBridge({ get_update_status: { status: "error", message: "offline" } });
    await renderSettings({ initialTab: "about" });
    expect(status().textContent).toBe("");
    bridge.reject("check_for_updates", "offline");
    fireEvent.click(button("Check for updates"));
    await act(() => settle());
    expect(bridge.callsOf("check_for_updates")).toEqual([{ cmd: "check_for_updates", args: { force: true } }]);
    const failed = within(status()).getByText("Update check failed.");
    expect(failed.getAttribute("title")).toBe("offline");
  });

  it("installs from the ready state and logs a failure", async () => {
    const bridge = settingsBridge({ get_update_status: { status: "ready", version: "0.6.18", notes: "", beta: false } });
    bridge.reject("install_update", "No update is downloaded yet.");
    await renderSettings({ initialTab: "about" });
    fireEvent.click(within(status()).getByRole("button", { name: "Restart to update" }));
    await act(() => settle());
    expect(bridge.callsOf("install_update")).toHaveLength(1);
    expect(consoleError).toHaveBeenCalledWith("Update install failed:", "No update is downloaded yet.");
  });

  it("keeps the check line current: at mount, on every status and every minute", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    const now = Date.UTC(2025, 2, 20, 12, 0);
    vi.setSystemTime(now);
    const bridge = settingsBridge({
      get_update_check_info: { last_check_at: now / 1000 - 300, interval_secs: 21600, beta: true, current_version: "0.6.17" },
    });
    await renderSettings({ initialTab: "about" });
    const line = () => screen.getByText(/^Last checked/).textContent;
    expect(line()).toBe("Last checked 5 minutes ago · next automatic check in about 6 hours · beta channel");
    const reads = () => bridge.callsOf("get_update_check_info").length;
    const atMount = reads();
    await act(async () => {
      vi.advanceTimersByTime(60_000);
      await settle();
    });
    expect(reads()).toBe(atMount + 1);
    expect(line()).toBe("Last checked 6 minutes ago · next automatic check in about 6 hours · beta channel");
    act(() => bridge.emit("update-status", { status: "up-to-date" }));
    await act(() => settle());
    expect(reads()).toBe(atMount + 2);
  });

  it("says that the last check failed, not only when it was", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const now = Date.UTC(2025, 2, 20, 12, 0);
    vi.setSystemTime(now);
    settingsBridge({
      get_update_status: { status: "error", message: "Could not resolve host" },
      get_update_check_info: { last_check_at: now / 1000 - 660, interval_secs: 21600, beta: false, current_version: "0.6.17" },
    });
    await renderSettings({ initialTab: "about" });
    expect(
      screen.getByText("Last check failed 11 minutes ago · next automatic check in about 6 hours · stable channel"),
    ).toBeTruthy();
  });

  it("says when this session has not checked yet", async () => {
    settingsBridge();
    await renderSettings({ initialTab: "about" });
    expect(screen.getByText("Not checked yet this session. · stable channel")).toBeTruthy();
  });
});

describe("the beta card", () => {
  it("stores the flag and tells the updater, both ways", async () => {
    const bridge = settingsBridge();
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button(/^Stable builds only/));
    await act(() => settle());
    expect(localStorage.getItem("tw_beta_updates")).toBe("1");
    expect(button(/^Receiving beta builds/)).toBeTruthy();
    expect(screen.getByText(/Takes effect on the next update check\./)).toBeTruthy();
    fireEvent.click(button(/^Receiving beta builds/));
    await act(() => settle());
    expect(localStorage.getItem("tw_beta_updates")).toBeNull();
    expect(bridge.callsOf("set_beta_updates").map((c) => c.args)).toEqual([{ enabled: true }, { enabled: false }]);
  });

  it("starts from the stored flag and ignores a refusal", async () => {
    localStorage.setItem("tw_beta_updates", "1");
    const bridge = settingsBridge();
    bridge.reject("set_beta_updates", "Settings error");
    await renderSettings({ initialTab: "about" });
    fireEvent.click(button(/^Receiving beta builds/));
    await act(() => settle());
    expect(button(/^Stable builds only/)).toBeTruthy();
    expect(localStorage.getItem("tw_beta_updates")).toBeNull();
  });
});

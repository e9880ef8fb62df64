// The status strip's timers and labels, and the diagnostic banner's kinds,
// buttons and self-clearing, with a fake clock.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDictationStore, type DictationStatus } from "../../../src/lib/stores/dictationStore";
import { useNoticeStore } from "../../../src/lib/stores/noticeStore";
import { useProviderStore } from "../../../src/lib/stores/providerStore";
import type { DiagnosticRecord } from "../../../src/lib/types";
import { DiagnosticBanner } from "../../../src/main/diagnostics/DiagnosticBanner";
import { MiniStatusStrip, elapsedText, stripLabel } from "../../../src/main/strip/MiniStatusStrip";
import { installMockBridge, settle, type MockBridge } from "../support/mockBridge";

let bridge: MockBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installMockBridge();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  useDictationStore.setState({ status: "idle", duration: 0, diagnostic: null, lastResult: null });
  useNoticeStore.setState({ errorMessage: null });
  useProviderStore.setState({ activeProvider: "none", processingMode: "none", customModes: [] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("the status strip", () => {
  it("writes the elapsed recording time every 100 ms from the moment it is mounted", async () => {
    useDictationStore.setState({ status: "recording" });
    render(<MiniStatusStrip />);
    await advance(1_050);
    expect(useDictationStore.getState().duration).toBeCloseTo(1.0, 5);
    expect(screen.getByText("0:01")).toBeTruthy();
    await advance(1_000);
    expect(useDictationStore.getState().duration).toBeCloseTo(2.0, 5);
    act(() => useDictationStore.getState().setStatus("transcribing"));
    const frozen = useDictationStore.getState().duration;
    await advance(1_000);
    expect(useDictationStore.getState().duration).toBe(frozen);
    expect(screen.getByText("Transcribing")).toBeTruthy();
  });

  it.each([
    { status: "done", resetAfter: 1_500 },
    { status: "error", resetAfter: 3_000 },
  ] as Array<{ status: DictationStatus; resetAfter: number }>)("resets the status $resetAfter ms after $status", async ({ status, resetAfter }) => {
    useDictationStore.setState({ status });
    useNoticeStore.setState({ errorMessage: status === "error" ? "it failed" : null });
    render(<MiniStatusStrip />);
    await advance(resetAfter - 1);
    expect(useDictationStore.getState().status).toBe(status);
    await advance(1);
    expect(useDictationStore.getState().status).toBe("idle");
  });

  it("leaves done alone while it is not mounted", async () => {
    useDictationStore.setState({ status: "done" });
    await advance(10_000);
    expect(useDictationStore.getState().status).toBe("done");
  });

  it("shows the result on done and the error on error", () => {
    useDictationStore.setState({
      status: "done",
      lastResult: { text: "raw <b>text</b>", word_count: 2 } as never,
    });
    const { unmount } = render(<MiniStatusStrip />);
    expect(screen.getByText("Complete")).toBeTruthy();
    expect(screen.getByText("raw <b>text</b>")).toBeTruthy();
    expect(screen.getByText("2 words")).toBeTruthy();
    unmount();
    useDictationStore.setState({ status: "error" });
    useNoticeStore.setState({ errorMessage: "Transcription failed" });
    render(<MiniStatusStrip />);
    expect(screen.getByText("Error")).toBeTruthy();
    expect(screen.getByText("Transcription failed")).toBeTruthy();
  });

  it("shows a failed dictation's short reason (the banner has the full text)", () => {
    useDictationStore.getState().setFailure("Dictation failed: Model not loaded");
    render(<MiniStatusStrip />);
    expect(screen.getByText("Error")).toBeTruthy();
    expect(screen.getByText("No speech model — choose one")).toBeTruthy();
  });

  it.each([
    { provider: "none", mode: "clean-up", label: "Voice to Text" },
    { provider: "tindlewick", mode: "clean-up", label: "Tindlewick Cloud · Clean Up" },
    { provider: "openai", mode: "gone-mode", label: "OpenAI · None" },
  ])("right label with $provider and $mode: $label", ({ provider, mode, label }) => {
    expect(stripLabel(provider, mode, [])).toBe(label);
  });

  it.each([
    [0, "0:00"],
    [5.9, "0:05"],
    [65, "1:05"],
    [600, "10:00"],
  ])("%s s reads %s", (seconds, text) => expect(elapsedText(seconds)).toBe(text));
});

describe("the diagnostic banner", () => {
  const onOpenView = vi.fn();
  const onOpenSettings = vi.fn();
  function show(record: DiagnosticRecord) {
    act(() => useDictationStore.getState().setDiagnostic(record));
  }

  beforeEach(() => {
    onOpenView.mockReset();
    onOpenSettings.mockReset();
  });

  it("clears an ordinary kind after 10 s, pauses while hovered and restarts when left", async () => {
    render(<DiagnosticBanner onOpenView={onOpenView} />);
    show({ kind: "no_words", audioSeconds: 2 });
    const card = screen.getByRole("alert", { name: "We couldn't make out any words" });
    await advance(4_000);
    fireEvent.mouseEnter(card);
    await advance(15_000);
    expect(useDictationStore.getState().diagnostic).not.toBeNull();
    fireEvent.mouseLeave(card);
    await advance(9_999);
    expect(useDictationStore.getState().diagnostic).not.toBeNull();
    await advance(1);
    expect(useDictationStore.getState().diagnostic).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    { kind: "no_input_device", sound: true },
    { kind: "elevated_target", sound: false },
  ] as Array<{ kind: DiagnosticRecord["kind"]; sound: boolean }>)("keeps $kind until dismissed", async ({ kind, sound }) => {
    render(<DiagnosticBanner onOpenView={onOpenView} />);
    show({ kind });
    await advance(60_000);
    expect(useDictationStore.getState().diagnostic?.kind).toBe(kind);
    expect(screen.queryByRole("button", { name: "Open Sound Settings" }) !== null).toBe(sound);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(useDictationStore.getState().diagnostic).toBeNull();
  });

  it("clears the next ordinary kind after 10 s when the last one was dismissed with the mouse", async () => {
    render(<DiagnosticBanner onOpenView={onOpenView} />);
    show({ kind: "no_input_device" });
    // The pointer enters the card to reach its cross; the card goes away
    // under it, so no leave follows.
    fireEvent.mouseEnter(screen.getByRole("alert"));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
    show({ kind: "silence", audioSeconds: 1 });
    await advance(10_000);
    expect(useDictationStore.getState().diagnostic).toBeNull();
  });

  it.each([
    {
      message: "Dictation failed: Model not loaded",
      title: "No speech model is loaded",
      advice: "Choose a downloaded model, or download one, in Settings → Speech & Models. Then try again.",
      button: "Open Speech & Models",
      tab: "speech",
    },
    {
      message:
        "Speech language is set to 'de', but the active model (Base (English)) only supports English. Download a multilingual model in Settings → Models to dictate in de.",
      title: "The speech model only understands English",
      advice:
        "Pick a multilingual model in Settings → Speech & Models (download one if none is listed), or set the speech language to English.",
      button: "Open Speech & Models",
      tab: "speech",
    },
    {
      message: "Dictation failed: Audio error: stream stopped",
      title: "The recording failed",
      advice: "Check the microphone chosen in Settings → Dictation, then try again.",
      button: "Open Dictation settings",
      tab: "dictation",
    },
  ])("a failed dictation: $title, its full text, what to do, and the way there", async ({ message, title, advice, button, tab }) => {
    render(<DiagnosticBanner onOpenView={onOpenView} onOpenSettings={onOpenSettings} />);
    act(() => useDictationStore.getState().setFailure(message));
    const card = screen.getByRole("alert", { name: title });
    expect(card.textContent).toContain(message);
    expect(card.textContent).toContain(advice);
    expect(screen.queryByRole("button", { name: "Open Sound Settings" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(onOpenSettings).toHaveBeenCalledWith(tab);
    // It stays: the window may be looked at long after the failure.
    await advance(60_000);
    expect(screen.getByRole("alert", { name: title })).toBeTruthy();
  });

  it("a failure without a known cause shows its text with no settings button", () => {
    render(<DiagnosticBanner onOpenView={onOpenView} onOpenSettings={onOpenSettings} />);
    act(() => useDictationStore.getState().setFailure("Dictation failed: unknown failure"));
    expect(screen.getByRole("alert", { name: "Dictation failed" }).textContent).toContain("Dictation failed: unknown failure");
    expect(screen.queryByRole("button", { name: /^Open / })).toBeNull();
  });

  it("a new diagnostic starts a fresh 10 s", async () => {
    render(<DiagnosticBanner onOpenView={onOpenView} />);
    show({ kind: "silence", audioSeconds: 1 });
    await advance(8_000);
    show({ kind: "silence", audioSeconds: 2 });
    await advance(8_000);
    expect(useDictationStore.getState().diagnostic?.audioSeconds).toBe(2);
    await advance(2_000);
    expect(useDictationStore.getState().diagnostic).toBeNull();
  });

  it("opens the sound settings, says why it could not, and the help menu's feedback view", async () => {
    const none = "Could not open Sound settings: no sound settings program is installed (looked for gnome-control-center and pavucontrol)";
    bridge.reject("open_audio_settings", none);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<DiagnosticBanner onOpenView={onOpenView} />);
    show({ kind: "silent_capture" });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open Sound Settings" }));
      await settle();
    });
    expect(bridge.callsOf("open_audio_settings")).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toBe(none);
    expect(logged).toHaveBeenCalledWith("[DiagnosticBanner] Could not open Sound settings:", none);
    // A later try that works says nothing.
    bridge.respond("open_audio_settings", null);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open Sound Settings" }));
      await settle();
    });
    expect(screen.queryByRole("status")).toBeNull();

    const help = screen.getByRole("button", { name: /Get help/ });
    fireEvent.click(help);
    expect(help.textContent).toContain("▴");
    const discord = screen.getByRole("menuitem", { name: "Join us on Discord" });
    expect(discord.getAttribute("target")).toBe("_blank");
    expect(discord.getAttribute("rel")).toContain("noopener");
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(help);
    fireEvent.click(screen.getByRole("menuitem", { name: "Send feedback" }));
    expect(onOpenView).toHaveBeenCalledWith("feedback");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("offers no sound settings for kinds that are not about the microphone", () => {
    render(<DiagnosticBanner onOpenView={onOpenView} />);
    for (const kind of ["recording_too_long", "gpu_reenabled"] as const) {
      show({ kind });
      expect(screen.queryByRole("button", { name: "Open Sound Settings" })).toBeNull();
    }
  });
});

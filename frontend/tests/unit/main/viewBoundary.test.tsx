// A view that throws while it renders is contained by its error boundary: the
// frame, Settings and the other views work on, the failure is logged, and
// the view is tried afresh on "Try again" or on the next visit.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useAccountStore } from "../../../src/lib/stores/accountStore";
import { App } from "../../../src/main/App";
import { SETTINGS_ANSWERS } from "../../fixtures/mainWindow";
import { installMockBridge, settle } from "../support/mockBridge";

const broken = vi.hoisted(() => ({ record: true }));

// The first view, failing the way data it cannot show made it fail.
vi.mock("../../../src/main/views/RecordView", () => ({
  RecordView: () => {
    if (broken.record) throw new TypeError("Cannot read properties of undefined (reading 'toFixed')");
    return <button type="button">Start recording</button>;
  },
}));

beforeEach(() => {
  const bridge = installMockBridge();
  for (const [cmd, value] of Object.entries(SETTINGS_ANSWERS)) bridge.respond(cmd, value);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("offline")));
  useAccountStore.setState({ linked: false, isLoading: true, signedOut: false });
  localStorage.setItem("tindlewick-onboarding-complete", "true");
  broken.record = true;
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const open = async (label: string) => {
  fireEvent.click(within(screen.getByRole("navigation", { name: "Views" })).getByRole("button", { name: label }));
  await act(() => settle(5));
};

it("a view that fails at start leaves the frame, Settings and the other views working", async () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  render(<App />);
  await act(() => settle(20));

  const notice = screen.getByRole("alert");
  expect(within(notice).getByRole("heading", { name: "This view could not be shown" })).toBeTruthy();
  expect(notice.textContent).toContain("Cannot read properties of undefined (reading 'toFixed')");
  expect(logged).toHaveBeenCalledWith("[App] The record view failed:", expect.any(TypeError), expect.any(String));
  expect(screen.getByRole("navigation", { name: "Views" })).toBeTruthy();
  expect(screen.getByRole("switch", { name: "Ready" })).toBeTruthy();

  await open("Settings");
  expect(await screen.findByRole("region", { name: "Settings" })).toBeTruthy();
  expect(screen.queryByText("This view could not be shown")).toBeNull();
  await open("History");
  expect(await screen.findByRole("region", { name: "History" })).toBeTruthy();

  await open("Record");
  expect(await screen.findByText("This view could not be shown")).toBeTruthy();
  broken.record = false;
  fireEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(await screen.findByRole("button", { name: "Start recording" })).toBeTruthy();
});

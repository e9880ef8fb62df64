import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAccountStore } from "../../../src/lib/stores/accountStore";
import { FeedbackView } from "../../../src/main/views/FeedbackView";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

let bridge: MockBridge;

beforeEach(() => {
  bridge = installMockBridge();
  useAccountStore.setState({ email: null, displayName: null });
});

afterEach(() => cleanup());

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const submitButton = () => screen.getByRole("button", { name: /Submit/ }) as HTMLButtonElement;

function fill(values: { email?: string; name?: string; subject?: string; description?: string; category?: string }) {
  if (values.email !== undefined) fireEvent.change(field("Email"), { target: { value: values.email } });
  if (values.name !== undefined) fireEvent.change(field("Name"), { target: { value: values.name } });
  if (values.category !== undefined) fireEvent.change(field("Category"), { target: { value: values.category } });
  if (values.subject !== undefined) fireEvent.change(field("Subject"), { target: { value: values.subject } });
  if (values.description !== undefined)
    fireEvent.change(field("Description"), { target: { value: values.description } });
}

async function submit() {
  fireEvent.submit(submitButton().form!);
  await act(() => settle(10));
}

const complete = { email: " ada@example.com ", name: " Ada ", subject: " Pill flickers ", description: " Every time. " };

describe("FeedbackView", () => {
  it("starts empty with bug reports chosen and the community link", () => {
    render(<FeedbackView />);
    expect([field("Email").value, field("Name").value, field("Subject").value, field("Description").value]).toEqual([
      "",
      "",
      "",
      "",
    ]);
    const category = field("Category") as unknown as HTMLSelectElement;
    expect(category.value).toBe("bug");
    expect([...category.options].map((o) => [o.value, o.text])).toEqual([
      ["bug", "Bug report"],
      ["feature", "Feature request"],
      ["general", "General feedback"],
    ]);
    expect(screen.getByRole("link", { name: "Join Tindlewick Community on Discord" })).toBeTruthy();
    expect(submitButton().disabled).toBe(true);
  });

  it.each([
    { missing: "email", values: { ...complete, email: "   " } },
    { missing: "subject", values: { ...complete, subject: "" } },
    { missing: "description", values: { ...complete, description: " \n " } },
  ])("sends nothing without $missing", async ({ values }) => {
    render(<FeedbackView />);
    fill(values);
    expect(submitButton().disabled).toBe(true);
    await submit();
    expect(bridge.callsOf("submit_beta_feedback")).toHaveLength(0);
  });

  it("sends the trimmed fields, then thanks and empties subject and description", async () => {
    bridge.respond("submit_beta_feedback", { success: true, id: 7, error: null });
    render(<FeedbackView />);
    fill({ ...complete, category: "feature" });
    await submit();
    expect(bridge.callsOf("submit_beta_feedback")).toEqual([
      {
        cmd: "submit_beta_feedback",
        args: {
          email: "ada@example.com",
          name: "Ada",
          category: "feature",
          subject: "Pill flickers",
          description: "Every time.",
        },
      },
    ]);
    expect(screen.getByRole("status").textContent).toBe("Feedback submitted successfully. Thank you!");
    expect([field("Email").value, field("Name").value, field("Subject").value, field("Description").value]).toEqual([
      // An e-mail field drops surrounding spaces from its value itself.
      "ada@example.com",
      " Ada ",
      "",
      "",
    ]);
    expect((field("Category") as unknown as HTMLSelectElement).value).toBe("feature");
  });

  it.each([
    { reply: { success: false, id: null, error: "Feedback is closed" }, shown: "Feedback is closed" },
    { reply: { success: false, id: null, error: null }, shown: "Couldn't send feedback" },
  ])("reports a reply that says it was not taken ($shown) and keeps every field", async ({ reply, shown }) => {
    bridge.respond("submit_beta_feedback", reply);
    render(<FeedbackView />);
    fill(complete);
    await submit();
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(screen.queryByRole("status")).toBeNull();
    expect(field("Subject").value).toBe(" Pill flickers ");
    expect(field("Description").value).toBe(" Every time. ");
  });

  it("shows a rejection's text as it comes and keeps every field", async () => {
    bridge.reject("submit_beta_feedback", "HTTP 429: Too many requests");
    render(<FeedbackView />);
    fill(complete);
    await submit();
    expect(screen.getByRole("alert").textContent).toBe("HTTP 429: Too many requests");
    expect(field("Subject").value).toBe(" Pill flickers ");
  });

  it("shows Submitting… and refuses a second send while the first runs", async () => {
    const answer = deferred();
    bridge.respond("submit_beta_feedback", () => answer.promise);
    render(<FeedbackView />);
    fill(complete);
    await submit();
    expect(submitButton().textContent).toBe("Submitting…");
    expect(submitButton().disabled).toBe(true);
    await submit();
    expect(bridge.callsOf("submit_beta_feedback")).toHaveLength(1);
    await act(async () => {
      answer.resolve({ success: true, id: 1, error: null });
      await settle();
    });
    expect(submitButton().textContent).toBe("Submit feedback");
  });

  it("masks the address and name in streamer mode but sends the real ones", async () => {
    localStorage.setItem("tw_streamer_mode", "1");
    useAccountStore.setState({ email: "ada@example.com", displayName: "Ada Lovelace" });
    render(<FeedbackView />);
    expect(field("Email").value).toBe("user@***");
    expect(field("Email").readOnly).toBe(true);
    expect(field("Name").value).toBe("Tindlewick");
    expect(field("Name").readOnly).toBe(true);
    expect(document.body.textContent).not.toContain("ada@example.com");
    fill({ subject: "s", description: "d" });
    await submit();
    expect(bridge.callsOf("submit_beta_feedback")[0].args).toMatchObject({ email: "ada@example.com", name: "Ada Lovelace" });
  });

  it("takes an address typed in streamer mode when none is known, its characters hidden", async () => {
    // After a restart the account's address is not known; the form must still send.
    localStorage.setItem("tw_streamer_mode", "1");
    render(<FeedbackView />);
    expect(field("Email").readOnly).toBe(false);
    expect(field("Email").type).toBe("password");
    fill({ email: " grace@example.com ", subject: "s", description: "d" });
    expect(field("Email").validity.valid).toBe(true);
    expect(document.body.textContent).not.toContain("grace@example.com");
    expect(submitButton().disabled).toBe(false);
    await submit();
    expect(bridge.callsOf("submit_beta_feedback")[0].args).toMatchObject({ email: "grace@example.com" });
    fill({ email: "not an address" });
    expect(field("Email").validity.patternMismatch).toBe(true);
  });

  it("starts with the linked account's address and name when a link reported them", () => {
    useAccountStore.setState({ email: "ada@example.com", displayName: "Ada" });
    render(<FeedbackView />);
    expect(field("Email").value).toBe("ada@example.com");
    expect(field("Name").value).toBe("Ada");
  });
});

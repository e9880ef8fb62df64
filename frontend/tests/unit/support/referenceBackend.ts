// The reference backend (tindlewick-backend) for a test: started on a free
// loopback port with a database in memory, stopped by stop(). Its program
// comes from TINDLEWICK_BACKEND_PROGRAM (ctest sets it). signIn() acts as the
// user's browser on its sign-in page, without a nonce, as the settings' Link
// Web Account card opens it.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export interface ReferenceBackend {
  origin: string;
  /** The signed-in page's setup code (null when it offers none) and the page. */
  signIn(email: string): Promise<{ setupCode: string | null; page: string }>;
  /** POST /api/claim as the native side sends a setup code: the status and the JSON answer. */
  claimBySetupCode(machineId: string, setupCode: string): Promise<{ status: number; body: Record<string, unknown> }>;
  stop(): void;
}

export async function startReferenceBackend(): Promise<ReferenceBackend> {
  const program = process.env.TINDLEWICK_BACKEND_PROGRAM;
  if (!program) {
    throw new Error(
      "TINDLEWICK_BACKEND_PROGRAM is not set. Build it with `ninja -C build tindlewick-backend` and run " +
        "TINDLEWICK_BACKEND_PROGRAM=$PWD/../build/backend/tindlewick-backend npx vitest run (ctest sets it).",
    );
  }
  const child = spawn(program, ["--host", "127.0.0.1", "--port", "0", "--db", ":memory:"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  // Its log, shown only when it does not start.
  let log = "";
  child.stderr.on("data", (chunk: Buffer) => (log += chunk.toString()));
  const origin = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      if (line.startsWith("Listening on ")) resolve(line.slice("Listening on ".length));
    });
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`tindlewick-backend ended with ${code} before it listened:\n${log}`)));
  });

  return {
    origin,
    async signIn(email) {
      const reply = await fetch(`${origin}/auth/desktop`, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: `email=${encodeURIComponent(email)}&name=`,
      });
      const page = await reply.text();
      if (reply.status !== 200) throw new Error(`sign-in answered ${reply.status}: ${page}`);
      return { setupCode: /<code id="setup-code">([^<]*)<\/code>/.exec(page)?.[1] ?? null, page };
    },
    async claimBySetupCode(machineId, setupCode) {
      const reply = await fetch(`${origin}/api/claim`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ machine_id: machineId, setup_code: setupCode }),
      });
      return { status: reply.status, body: (await reply.json()) as Record<string, unknown> };
    },
    stop() {
      child.kill("SIGTERM");
    },
  };
}

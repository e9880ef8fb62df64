// A stand-in for the shell's bridge: records every invoke, answers from
// per-command responders (null by default), and emits events to listeners.

import type { BridgeEvent, TindlewickBridge, UnlistenFn } from "../../../src/shared/bridge";

export interface InvokeCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

type Responder = (args: Record<string, unknown> | undefined) => unknown;

export interface MockBridge {
  readonly calls: InvokeCall[];
  /** How `cmd` answers from now on: a value, or a function of the args (may return a promise or throw). */
  respond(cmd: string, answer: Responder | unknown): void;
  /** Makes `cmd` reject with `error` (a string, as the shell does). */
  reject(cmd: string, error: string): void;
  /** Calls of one command. */
  callsOf(cmd: string): InvokeCall[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  bridge: TindlewickBridge;
}

export function installMockBridge(facts: Partial<Pick<TindlewickBridge, "platform" | "arch" | "siteOrigin">> = {}) {
  const calls: InvokeCall[] = [];
  const responders = new Map<string, Responder>();
  const listeners = new Map<string, Set<(e: BridgeEvent<unknown>) => void>>();

  const bridge: TindlewickBridge = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const responder = responders.get(cmd);
      try {
        return Promise.resolve(responder ? responder(args) : null);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      const unlisten: UnlistenFn = () => set.delete(handler);
      return Promise.resolve(unlisten);
    },
    unlisten() {},
    platform: facts.platform ?? "linux",
    arch: facts.arch ?? "x86_64",
    siteOrigin: facts.siteOrigin ?? "https://site.test",
  };
  window.__TINDLEWICK__ = bridge;

  const mock: MockBridge = {
    calls,
    respond(cmd, answer) {
      responders.set(cmd, typeof answer === "function" ? (answer as Responder) : () => answer);
    },
    reject(cmd, error) {
      responders.set(cmd, () => Promise.reject(error));
    },
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    bridge,
  };
  return mock;
}

/** A promise with its settle functions, for answers that arrive when the test says. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

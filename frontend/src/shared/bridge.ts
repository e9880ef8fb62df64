// The one place that touches the shell's bridge, `window.__TINDLEWICK__`,
// which the shell injects into our own pages only. Everything else reaches the
// native side through `invoke` and `listen` here, so tests can replace the
// bridge object (see `tests/unit/support/mockBridge.ts`).
//
// Payloads are data: they are handed to callbacks as the parsed JSON values
// the bridge delivers and are never turned into markup or code here.

/** What a listener receives for each event. */
export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

/** The object the shell injects. */
export interface TindlewickBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent<unknown>) => void): Promise<UnlistenFn>;
  unlisten(id: number): void;
  platform: string;
  arch: string;
  siteOrigin: string;
}

declare global {
  interface Window {
    __TINDLEWICK__?: TindlewickBridge;
  }
}

/** The rejection text when the page runs outside the shell. */
export const NO_BRIDGE_ERROR = "The Tindlewick bridge is not available";

/** The maker's site when the shell does not name one (a page opened outside the shell). */
export const DEFAULT_SITE_ORIGIN = "https://tindlewick.app";

function bridge(): TindlewickBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__TINDLEWICK__;
}

/**
 * Calls a program command (snake_case name, camelCase argument keys) or a
 * plug-in command ("plugin:app|version"). Resolves with the command's JSON
 * result; rejects with the command's error text. Without a bridge it rejects
 * with `NO_BRIDGE_ERROR`.
 */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE_ERROR);
  return (args === undefined ? b.invoke(cmd) : b.invoke(cmd, args)) as Promise<T>;
}

/**
 * Subscribes to an event from any source. Resolves to the function that ends
 * the subscription. Without a bridge no event can arrive: it resolves to a
 * function that does nothing.
 */
export function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) return Promise.resolve(() => {});
  return b.listen(event, handler as (event: BridgeEvent<unknown>) => void);
}

function platformFromNavigator(): string {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const text = `${nav?.platform ?? ""} ${nav?.userAgent ?? ""}`.toLowerCase();
  if (/mac|iphone|ipad/.test(text)) return "macos";
  if (text.includes("win")) return "windows";
  if (text.includes("linux")) return "linux";
  return "unknown";
}

/** The operating system as the shell reports it ("linux"); a guess from the navigator without a bridge. */
export function osPlatform(): string {
  const value = bridge()?.platform;
  return typeof value === "string" && value !== "" ? value : platformFromNavigator();
}

/** The processor architecture as the shell reports it (`uname -m`), or "unknown". */
export function osArch(): string {
  const value = bridge()?.arch;
  return typeof value === "string" && value !== "" ? value : "unknown";
}

/** The maker's site origin (changelog), without a trailing slash. */
export function siteOrigin(): string {
  const value = bridge()?.siteOrigin;
  const origin = typeof value === "string" && value !== "" ? value : DEFAULT_SITE_ORIGIN;
  return origin.replace(/\/+$/, "");
}

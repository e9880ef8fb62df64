// The one way our pages reach the native side: the bridge the shell defines
// on our pages as window.__TINDLEWICK__ (commands, events and the OS facts).
// Without it (a browser, a test page) commands reject and nothing is heard.

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent<unknown>) => void): Promise<() => void>;
  unlisten(id: number): Promise<void>;
  platform: string;
  arch: string;
  siteOrigin: string;
}

declare global {
  interface Window {
    __TINDLEWICK__?: NativeBridge;
  }
}

const native = (): NativeBridge | undefined => window.__TINDLEWICK__;

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = native();
  if (!bridge) return Promise.reject("The native bridge is not available");
  return bridge.invoke(cmd, args) as Promise<T>;
}

export async function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<() => void> {
  const bridge = native();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (event: BridgeEvent<unknown>) => void);
}

export const platform: string = native()?.platform ?? "linux";
export const arch: string = native()?.arch ?? "unknown";
export const siteOrigin: string = native()?.siteOrigin ?? "";

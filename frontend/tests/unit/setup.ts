// Every test starts with empty web storage and no bridge.
import { afterEach, beforeEach } from "vitest";

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
});

afterEach(() => {
  delete window.__TINDLEWICK__;
});

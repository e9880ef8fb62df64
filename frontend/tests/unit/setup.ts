// Every test starts with empty web storage and no bridge.
import { configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";

// Views and screens are chunks loaded on first show: on a loaded machine the
// first import of one can take seconds, which a findBy or waitFor waits out.
configure({ asyncUtilTimeout: 10_000 });

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
});

afterEach(() => {
  delete window.__TINDLEWICK__;
});

// A Storage with a size limit (in UTF-16 code units of keys and values, as
// browsers count it) that throws QuotaExceededError past it, and counts writes.

export class MemoryStorage implements Storage {
  private data = new Map<string, string>();
  writes = 0;

  constructor(private quota = Number.POSITIVE_INFINITY) {}

  get length() {
    return this.data.size;
  }

  clear() {
    this.data.clear();
  }

  getItem(key: string) {
    return this.data.has(key) ? this.data.get(key)! : null;
  }

  key(index: number) {
    return [...this.data.keys()][index] ?? null;
  }

  removeItem(key: string) {
    this.data.delete(key);
  }

  setItem(key: string, value: string) {
    let used = key.length + value.length;
    for (const [k, v] of this.data) if (k !== key) used += k.length + v.length;
    if (used > this.quota) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.data.set(key, String(value));
    this.writes++;
  }
}

/** A storage whose every call throws, as a disabled one does. */
export function throwingStorage(): Storage {
  const fail = () => {
    throw new DOMException("The operation is insecure.", "SecurityError");
  };
  return { length: 0, clear: fail, getItem: fail, key: fail, removeItem: fail, setItem: fail };
}

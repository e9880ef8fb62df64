// React keys for list items that have no id of their own (history entries,
// dictionary rows): one number per object, kept while the object lives. The
// stores keep unchanged items as the same objects, so a deletion does not
// re-key (and re-animate) every row after it.

const keys = new WeakMap<object, number>();
let next = 1;

export function stableKey(item: object): number {
  let key = keys.get(item);
  if (key === undefined) {
    key = next++;
    keys.set(item, key);
  }
  return key;
}

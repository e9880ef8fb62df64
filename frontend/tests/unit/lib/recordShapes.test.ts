// The pages' record types (src/lib/types.ts, and the update records of
// src/shared/updates.ts) against the native records' field tables, as the
// build writes them into the IPC manifest (tools/ipc_manifest): the same
// keys in the same order, each with the same JSON type, nullability and
// optionality.

import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

interface FieldShape {
  key: string;
  type: string;
  nullable: boolean;
  optional: boolean;
}

interface RecordShape {
  name: string;
  fields: FieldShape[];
}

const manifestPath = process.env.TINDLEWICK_IPC_MANIFEST;

function nativeRecords(): RecordShape[] {
  if (!manifestPath) throw new Error("TINDLEWICK_IPC_MANIFEST is not set (see ipcManifest.test.ts)");
  return (JSON.parse(readFileSync(manifestPath, "utf8")) as { records: RecordShape[] }).records;
}

/** The files that declare the records the pages receive. */
const RECORD_FILES = ["lib/types.ts", "shared/updates.ts"].map((file) => resolve(__dirname, "../../../src", file));

/** The exported interfaces and type aliases of a source text, by name. */
function declarations(text: string) {
  const source = ts.createSourceFile("types.ts", text, ts.ScriptTarget.ES2022, true);
  const interfaces = new Map<string, ts.InterfaceDeclaration>();
  const aliases = new Map<string, ts.TypeNode>();
  for (const statement of source.statements) {
    if (ts.isInterfaceDeclaration(statement)) interfaces.set(statement.name.text, statement);
    if (ts.isTypeAliasDeclaration(statement)) aliases.set(statement.name.text, statement.type);
  }
  return { interfaces, aliases };
}

/** The JSON types a type node allows ("null" among them when it may be null). */
function jsonTypes(node: ts.TypeNode, aliases: Map<string, ts.TypeNode>): Set<string> {
  if (ts.isUnionTypeNode(node)) return new Set(node.types.flatMap((t) => [...jsonTypes(t, aliases)]));
  if (ts.isParenthesizedTypeNode(node)) return jsonTypes(node.type, aliases);
  if (ts.isArrayTypeNode(node)) return new Set(["array"]);
  if (ts.isLiteralTypeNode(node)) {
    if (node.literal.kind === ts.SyntaxKind.NullKeyword) return new Set(["null"]);
    if (ts.isStringLiteral(node.literal)) return new Set(["string"]);
    if (ts.isNumericLiteral(node.literal)) return new Set(["number"]);
    return new Set(["boolean"]);
  }
  if (ts.isTypeReferenceNode(node)) {
    const alias = aliases.get(node.typeName.getText());
    return alias ? jsonTypes(alias, aliases) : new Set(["object"]);
  }
  switch (node.kind) {
    case ts.SyntaxKind.StringKeyword:
      return new Set(["string"]);
    case ts.SyntaxKind.NumberKeyword:
      return new Set(["number"]);
    case ts.SyntaxKind.BooleanKeyword:
      return new Set(["boolean"]);
    default:
      return new Set(["object"]);
  }
}

/** An interface's fields as the native side would describe them; null when a field's type has no single JSON type. */
function pageShape(text: string, name: string): FieldShape[] | undefined {
  const { interfaces, aliases } = declarations(text);
  const declaration = interfaces.get(name);
  if (!declaration) return undefined;
  return declaration.members.filter(ts.isPropertySignature).map((member) => {
    const types = jsonTypes(member.type!, aliases);
    const nullable = types.delete("null");
    return {
      key: member.name.getText(),
      type: types.size === 1 ? [...types][0] : [...types].sort().join("|"),
      nullable,
      optional: member.questionToken !== undefined,
    };
  });
}

/** The native shape with computed keys' "any" taken as whatever the page declares. */
function comparable(native: FieldShape[], page: FieldShape[]) {
  return native.map((f, i) => (f.type === "any" && page[i] ? { ...f, type: page[i].type } : f));
}

describe("record shapes", () => {
  const text = RECORD_FILES.map((file) => readFileSync(file, "utf8")).join("\n");

  it("the manifest describes records", () => {
    expect(nativeRecords().length).toBeGreaterThan(0);
  });

  it.each(nativeRecords().map((r) => [r.name, r] as const))("%s has the native record's fields", (name, record) => {
    const page = pageShape(text, name);
    expect(page, `no record file declares an interface ${name}`).toBeDefined();
    expect(page).toEqual(comparable(record.fields, page!));
  });

  it.each<[string, string]>([
    ["a key left out", "export interface PasteOverride { exe: string; }"],
    ["the keys reordered", 'export interface PasteOverride { method: "type" | "paste"; exe: string; }'],
    ["another type", "export interface PasteOverride { exe: number; method: string; }"],
    ["a nullable key", "export interface PasteOverride { exe: string | null; method: string; }"],
    ["an optional key", "export interface PasteOverride { exe?: string; method: string; }"],
  ])("a page type with %s differs", (_what, changed) => {
    const record = nativeRecords().find((r) => r.name === "PasteOverride")!;
    const page = pageShape(changed, "PasteOverride")!;
    expect(page).not.toEqual(comparable(record.fields, page));
  });
});

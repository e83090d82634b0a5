// Readers for records as the server sends them. Server answers are outside input: each domain's
// normaliser reads its members with these where the records enter the page, so views can trust
// the member types they read.

export type UnknownRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is UnknownRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Text, else undefined. */
export function optionalString(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** A finite number, else undefined. */
export function optionalNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** Text, else the fallback (empty). */
export function readString(value: unknown, fallback = ''): string {
  return typeof value === 'string' ? value : fallback;
}

/** A finite number, else the fallback (0). */
export function readNumber(value: unknown, fallback = 0): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** true or false as sent; anything else is the fallback (false). */
export function readBoolean(value: unknown, fallback = false): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

/** Identifiers are opaque texts; a server that sends numbers gets them compared as texts. */
export function readId(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return undefined;
}

/** The items the normaliser accepts (it returns undefined for the rest); no array reads as empty. */
export function readArray<T>(value: unknown, normalize: (item: unknown) => T | undefined): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const item of value) {
    const normalized = normalize(item);
    if (normalized !== undefined) out.push(normalized);
  }
  return out;
}

/** The text items of an array. */
export function readStrings(value: unknown): string[] {
  return readArray(value, optionalString);
}

/** The members of a record whose values are texts. */
export function readStringMap(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(value)) return out;
  for (const [key, item] of Object.entries(value)) if (typeof item === 'string') out[key] = item;
  return out;
}

/**
 * A whole answer that must be a list (else the request failed with "Unexpected response from
 * <path>"), read item by item.
 */
export function readList<T>(answer: unknown, path: string, normalize: (item: unknown) => T | undefined): T[] {
  if (!Array.isArray(answer)) throw new Error(`Unexpected response from ${path}`);
  return readArray(answer, normalize);
}

/**
 * Sets an optional member of a record that was copied whole from the server: the read value, or
 * no member at all when it did not read (so a wrongly typed value is not passed through).
 */
export function setOptional<T extends object, K extends keyof T>(record: T, key: K, value: T[K] | undefined): void {
  if (value === undefined) delete record[key];
  else record[key] = value;
}

// The two ways a query string is built. Every domain's operations use these, never their own.

/** `?name=value` with the value percent-encoded by URI-component rules (a space becomes %20). */
export function queryValue(name: string, value: string): string {
  return `?${name}=${encodeURIComponent(value)}`;
}

/**
 * `?name=value` with the value exactly as given: for identifiers and fixed keywords, which travel
 * unencoded. Empty when the value is undefined or empty.
 */
export function rawQuery(name: string, value: string | undefined): string {
  return value === undefined || value === '' ? '' : `?${name}=${value}`;
}

export type FormValue = string | number | boolean | null | undefined;

/**
 * One parameter: name, value, and whether to add it. Without a condition the parameter is added
 * when its value is present and not an empty text.
 */
export type FormParam = readonly [name: string, value: FormValue, include?: boolean];

/**
 * Form encoding (a space becomes +) of the parameters whose condition holds, in the given order;
 * numbers as decimal text, booleans as "true"/"false". Empty (no "?") when none is added.
 */
export function formQuery(params: readonly FormParam[]): string {
  const search = new URLSearchParams();
  for (const [name, value, include] of params) {
    const add = include ?? (value !== undefined && value !== null && value !== '');
    if (!add) continue;
    search.append(name, value === undefined || value === null ? '' : String(value));
  }
  const encoded = search.toString();
  return encoded === '' ? '' : `?${encoded}`;
}

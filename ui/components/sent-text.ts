// A field whose text was sent keeps what was typed while the request was on its way.

/** What a field shows once the text sent from it is stored: the text typed after it, else nothing. */
export function afterSent(shown: string, sent: string): string {
  return shown.startsWith(sent) ? shown.slice(sent.length) : shown;
}

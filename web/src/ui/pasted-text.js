// Text that reaches the reader without a file: pasted (Ctrl+V outside a text field,
// or the "📋 Pegar" button), dropped on the window, or piped into the desktop
// host. Each becomes a plain-text file named after the hash of its text, so that
// it gets a document key like any .txt file and the same text resumes where it
// was left; the reader shows it under a name of its own.
import { simpleHash } from '../intake/loaders.js';
import { CLIPBOARD_REFUSED, NO_TEXT } from './messages.js';

const PASTED_PREFIX = 'Texto pegado: ';
export const STDIN_NAME = 'Entrada estándar';

const NAME_WORDS = 6;
const NAME_CHARS = 40;

// "Texto pegado: " and the text's first words, cut to a short line.
export function pastedName(text) {
  const words = String(text).trim().split(/\s+/).slice(0, NAME_WORDS).join(' ');
  const cut = words.length > NAME_CHARS ? `${words.slice(0, NAME_CHARS).trimEnd()}…` : words;
  return PASTED_PREFIX + cut;
}

// The plain-text file that stands for a text: named "<hash of the text>.txt".
export function textFile(text) {
  return new File([text], `${simpleHash(text)}.txt`, { type: 'text/plain' });
}

export const isBlank = (text) => typeof text !== 'string' || text.trim() === '';

// Whether an event's target takes text itself (a text field, an editable area), so
// that a paste there is its own.
export function isTextField(target) {
  if (!target || typeof target !== 'object') return false;
  if (target.isContentEditable) return true;
  const tag = String(target.tagName || '').toLowerCase();
  if (tag === 'textarea') return true;
  if (tag !== 'input') return false;
  const type = String(target.type || 'text').toLowerCase();
  return ['text', 'search', 'url', 'email', 'password', 'tel', 'number'].includes(type);
}

// Ctrl+V outside a text field and the paste button. `openText(text, name)` opens
// a text; `readClipboard()` gives the clipboard's text (the button's way).
export function wirePaste({ doc, button, openText, readClipboard, showMessage }) {
  doc.addEventListener('paste', (event) => {
    if (isTextField(event.target)) return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (isBlank(text)) showMessage(NO_TEXT);
    else openText(text, pastedName(text));
  });
  if (!button) return;
  button.addEventListener('click', async () => {
    // Where the page may run the editing command (the desktop host allows it), the
    // paste event above takes the clipboard's text.
    try {
      if (doc.execCommand('paste')) return;
    } catch {
      // not offered: the clipboard API asks instead
    }
    let text;
    try {
      text = await readClipboard();
    } catch {
      await showMessage(CLIPBOARD_REFUSED);
      return;
    }
    if (isBlank(text)) await showMessage(NO_TEXT);
    else await openText(text, pastedName(text));
  });
}

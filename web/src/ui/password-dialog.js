// The question for a locked PDF's password, inside the page: a password field,
// "Abrir" and "Cancelar", and "Contraseña incorrecta" when the last one given was
// wrong. The password only passes through: the field is emptied as soon as it is
// answered, and nothing keeps, logs or shows it.

// els = { dialog, form, input, error, cancel }. Gives ask({ wrong, signal }): a
// promise of the password, or of null when the question is cancelled (Cancelar,
// Escape, or an abort of `signal`).
export function createPasswordDialog({ dialog, form, input, error, cancel }) {
  let pending = null; // the resolver of the question shown

  function answer(value) {
    const resolve = pending;
    pending = null;
    input.value = '';
    dialog.hidden = true;
    resolve?.(value);
  }

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    answer(input.value);
  });
  cancel.addEventListener('click', () => answer(null));
  dialog.addEventListener('keydown', (e) => {
    // Keys typed here never reach the reading shortcuts.
    e.stopPropagation();
    if (e.key === 'Escape') {
      e.preventDefault();
      answer(null);
    }
  });

  function ask({ wrong = false, signal } = {}) {
    if (pending) answer(null);
    return new Promise((resolve) => {
      if (signal?.aborted) { resolve(null); return; }
      pending = resolve;
      signal?.addEventListener('abort', () => { if (pending === resolve) answer(null); }, { once: true });
      error.hidden = !wrong;
      input.value = '';
      dialog.hidden = false;
      input.focus();
    });
  }

  return { ask };
}

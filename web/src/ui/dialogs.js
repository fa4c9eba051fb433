// The message and confirmation dialogs. In a browser these are the browser's own
// blocking dialogs; inside the desktop host the bridge replaces window.alert and
// window.confirm with native dialogs that answer through promises. Awaiting the
// result covers both.

export async function showMessage(text) {
  await window.alert(text);
}

export async function askConfirm(text) {
  return Boolean(await window.confirm(text));
}

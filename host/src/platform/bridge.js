// The page side of the host bridge, installed by the desktop host in the top frame
// before the page's own scripts. It defines window.__QUORIN__ (core.invoke, fs, path)
// and replaces alert and confirm with the host's native dialogs, which answer with
// promises. Every request is one JSON text sent to the host's "quorin" message
// handler; answers come back as JSON texts, rejections as plain texts. File contents
// travel as base64.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quorin;
  if (!channel || window.__QUORIN__) return;
  const post = channel.postMessage.bind(channel);

  const wellFormed = (key, value) => (typeof value === 'string' ? value.toWellFormed() : value);
  const asText = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

  function request(op, args) {
    let message;
    try {
      // The host takes only well-formed text: a lone surrogate becomes U+FFFD here.
      message = JSON.stringify(Object.assign({}, args, { op }), wellFormed);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return post(message).then(
      (answer) => (typeof answer === 'string' ? JSON.parse(answer) : null),
      (error) => { throw asText(error); });
  }

  function toBytes(contents) {
    if (contents instanceof ArrayBuffer) return new Uint8Array(contents);
    if (ArrayBuffer.isView(contents)) return new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength);
    if (Array.isArray(contents)) return Uint8Array.from(contents);
    throw new TypeError('contents must be a Uint8Array or an ArrayBuffer');
  }

  function toBase64(bytes) {
    if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function fromBase64(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function attempt(fn) {
    try {
      return fn();
    } catch (error) {
      return Promise.reject(asText(error));
    }
  }

  const dialogText = (value) => (value === undefined ? '' : String(value));

  const bridge = {
    core: {
      invoke: (cmd, args) => attempt(() => request('invoke', { cmd: String(cmd), args: args == null ? {} : args })),
    },
    fs: {
      writeBinaryFile: (file, contents) => attempt(() => {
        const record = typeof file === 'string' ? { path: file, contents } : file;
        return request('writeBinaryFile', { path: String(record.path), contents: toBase64(toBytes(record.contents)) });
      }),
      readBinaryFile: (path) => attempt(() => request('readBinaryFile', { path: String(path) }).then(fromBase64)),
      removeFile: (path) => attempt(() => request('removeFile', { path: String(path) })),
    },
    path: {
      appCacheDir: () => request('appCacheDir'),
      join: (...parts) => attempt(() => request('join', { parts: parts.map(String) })),
    },
  };
  for (const part of Object.values(bridge)) Object.freeze(part);
  Object.defineProperty(window, '__QUORIN__', { value: Object.freeze(bridge), enumerable: false });

  window.alert = function alert(message) {
    return attempt(() => request('message', { text: dialogText(message) }).then(() => undefined));
  };
  window.confirm = function confirm(message) {
    return attempt(() => request('confirm', { text: dialogText(message) }).then((answer) => answer === true));
  };
})();

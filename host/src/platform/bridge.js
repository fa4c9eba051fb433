// The page side of the host bridge, installed by the desktop host in the top frame
// before the page's own scripts. It defines window.__QUORIN__ (core.invoke, fs, path)
// and replaces alert and confirm with the host's native dialogs, which answer with
// promises. Every request is one JSON text sent to the host's "quorin" message
// handler; answers come back as JSON texts, rejections as plain texts. File contents
// never travel inside JSON: they cross as slices of a few megabytes, each a base64
// text that JavaScriptCore encodes and decodes natively on both sides (the channel
// carries no typed arrays), two slices under way at a time.
//
// The message handler is reachable from any frame, so every request carries this
// run's secret, which the host writes into the copy of this script it installs in
// the top frame only; a frame of another origin cannot read it and is refused.
// The script runs before any page script and takes its own references to every
// built-in it uses then, calling them through those: a page that later replaces a
// global (Object.assign, JSON.stringify, a prototype's method) never runs inside the
// bridge, and the only place the secret goes is the message handler's own
// postMessage, bound here.
(() => {
  'use strict';
  const TOKEN = '@BRIDGE_TOKEN@';
  // The event that carries a long task's reports to the page (the host writes its
  // name here, from the contract).
  const PROGRESS_EVENT = '@PROGRESS_EVENT@';
  const dispatchEvent = window.dispatchEvent;
  const CustomEventOf = CustomEvent;
  const { apply } = Reflect;
  const { freeze, defineProperty, keys, values } = Object;
  const { stringify, parse } = JSON;
  const { isArray } = Array;
  const { isView } = ArrayBuffer;
  const { ceil, max, min } = Math;
  const PromiseOf = Promise;
  const ErrorOf = TypeError;
  const StringOf = String;
  const U8 = Uint8Array;
  const u8From = Uint8Array.from;
  const u8 = Uint8Array.prototype;
  const { subarray, toBase64, setFromBase64 } = u8;
  const lengthOf = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(u8), 'length').get;
  const { then } = Promise.prototype;
  const { toWellFormed } = String.prototype;
  const reject = (value) => new PromiseOf((_, no) => no(value));
  const after = (promise, ok, no) => apply(then, promise, [ok, no]);
  const all = (promises) => new PromiseOf((resolve, no) => {
    let left = promises.length;
    for (let k = 0; k < promises.length; k++) after(promises[k], () => { if (--left === 0) resolve(); }, no);
  });
  // Bytes per message, and messages under way at once: measured fastest here.
  const SLICE = 2 * 1024 * 1024;
  const IN_FLIGHT = 2;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quorin;
  if (!channel || window.__QUORIN__) return;
  const postMessage = channel.postMessage;
  const post = (message) => apply(postMessage, channel, [message]);

  const wellFormed = (key, value) => (typeof value === 'string' ? apply(toWellFormed, value, []) : value);
  const asText = (error) => (error && typeof error.message === 'string' ? error.message : StringOf(error));
  const ErrorOfHost = Error;
  // The host's refusal: a plain text, or {"code": CODE, ...details} for a failure the
  // page words itself, which becomes an Error named HostError with `code` and `details`.
  function refusal(error) {
    const text = asText(error);
    if (text[0] !== '{') return text;
    let details;
    try {
      details = parse(text);
    } catch {
      return text;
    }
    if (!details || typeof details.code !== 'string') return text;
    const failure = new ErrorOfHost(details.code);
    failure.name = 'HostError';
    failure.code = details.code;
    failure.details = freeze(details);
    return failure;
  }

  function request(op, args) {
    let message;
    try {
      // The host takes only well-formed text: a lone surrogate becomes U+FFFD here.
      // The page's arguments are copied first, so that `op` is always this one.
      const record = {};
      const names = args == null ? [] : keys(args);
      for (let k = 0; k < names.length; k++) record[names[k]] = args[names[k]];
      record.op = op;
      message = stringify(record, wellFormed);
    } catch (error) {
      return reject(asText(error));
    }
    return after(post({ token: TOKEN, request: message }),
      (answer) => (typeof answer === 'string' ? parse(answer) : null),
      (error) => { throw refusal(error); });
  }

  function toBytes(contents) {
    if (contents instanceof ArrayBuffer) return new U8(contents);
    if (isView(contents)) return new U8(contents.buffer, contents.byteOffset, contents.byteLength);
    if (isArray(contents)) return apply(u8From, U8, [contents]);
    throw new ErrorOf('contents must be a Uint8Array or an ArrayBuffer');
  }

  const slice = (bytes, from, to) => apply(subarray, bytes, [from, to]);
  const bytesMessage = (sent) => after(sent, undefined, (error) => { throw asText(error); });

  // Transfers under way that the page named with a task id, and those of them it has
  // cancelled: a cancelled transfer sends or asks for no further slice.
  const transferring = { __proto__: null };
  const cancelledTasks = { __proto__: null };
  const CANCELLED = 'cancelled';

  function report(task, done, total) {
    if (task === undefined) return;
    apply(dispatchEvent, window, [new CustomEventOf(PROGRESS_EVENT, { detail: { id: task, done, total } })]);
  }

  // Runs fn() as the transfer of `task` (undefined: an unnamed one).
  async function asTransfer(task, fn) {
    if (task === undefined) return fn();
    transferring[task] = true;
    try {
      return await fn();
    } finally {
      delete transferring[task];
      delete cancelledTasks[task];
    }
  }

  // Runs step(k) for k = from, from + 1, ... below `count`, IN_FLIGHT at a time, in
  // order of k; the first failure stops further steps and is the result, as does a
  // cancel of `task`.
  async function inSlices(from, count, step, task) {
    let next = from;
    let failed = false;
    const lane = async () => {
      while (next < count && !failed) {
        const k = next++;
        try {
          if (task !== undefined && cancelledTasks[task]) throw CANCELLED;
          await step(k);
        } catch (error) {
          failed = true;
          throw error;
        }
      }
    };
    const lanes = [];
    for (let k = 0; k < IN_FLIGHT; k++) lanes[k] = lane();
    await all(lanes);
  }

  // The first slice creates or empties the file (an empty file is one empty slice);
  // the host takes the messages in the order sent, so the later slices find it.
  async function writeBytes(path, bytes, task) {
    const total = apply(lengthOf, bytes, []);
    let done = 0;
    const send = async (k) => {
      const part = slice(bytes, k * SLICE, (k + 1) * SLICE);
      const data = apply(toBase64, part, []);
      await bytesMessage(post({ token: TOKEN, bytes: 'write', path, offset: k * SLICE, data }));
      done += apply(lengthOf, part, []);
      report(task, done, total);
    };
    await inSlices(0, max(1, ceil(total / SLICE)), send, task);
  }

  // The first slice gives the file's size; the rest are decoded straight into
  // their place in the result.
  async function readBytes(path, task) {
    const ask = (k) => bytesMessage(post({ token: TOKEN, bytes: 'read', path, offset: k * SLICE, length: SLICE }));
    const first = await ask(0);
    const out = new U8(first.size);
    const size = apply(lengthOf, out, []);
    let done = 0;
    const put = (k, answer) => {
      const { written } = apply(setFromBase64, slice(out, k * SLICE, (k + 1) * SLICE), [answer.data]);
      if (answer.size !== size || written !== min(SLICE, size - k * SLICE)) {
        throw `el archivo cambió mientras se leía: ${path}`;
      }
      done += written;
      report(task, done, size);
    };
    put(0, first);
    await inSlices(1, ceil(size / SLICE), async (k) => put(k, await ask(k)), task);
    return out;
  }

  const taskOf = (options) => (options != null && options.task != null ? StringOf(options.task) : undefined);

  function attempt(fn) {
    try {
      return fn();
    } catch (error) {
      return reject(asText(error));
    }
  }

  const dialogText = (value) => (value === undefined ? '' : StringOf(value));
  const strings = (list) => {
    const out = [];
    for (let k = 0; k < list.length; k++) out[k] = StringOf(list[k]);
    return out;
  };

  const bridge = {
    core: {
      invoke: (cmd, args) => attempt(() => request('invoke', { cmd: StringOf(cmd), args: args == null ? {} : args })),
      // The file named on the host's command line, told once: { url, name }, { error } or null.
      launchFile: () => request('launchFile'),
      // The first file of the drag just dropped on the window, offered once: { url, name,
      // size, modified }, { error } or null (the page gets no File from such a drop).
      droppedFile: () => request('droppedFile'),
      // Stops the long task of that id: a transfer of this page, or a command of the host.
      cancel: (task) => attempt(() => {
        const id = StringOf(task);
        if (transferring[id]) cancelledTasks[id] = true;
        return request('invoke', { cmd: 'cancel', args: { task: id } });
      }),
    },
    fs: {
      // { path, contents, task? }, or path and contents; with a task id, the transfer
      // reports its bytes as that task's progress and stops on its cancel.
      writeBinaryFile: (file, contents) => attempt(() => {
        const record = typeof file === 'string' ? { path: file, contents } : file;
        const task = taskOf(record);
        const path = StringOf(record.path);
        const bytes = toBytes(record.contents);
        return after(asTransfer(task, () => writeBytes(path, bytes, task)), () => null);
      }),
      readBinaryFile: (path, options) => attempt(() => {
        const task = taskOf(options);
        const name = StringOf(path);
        return asTransfer(task, () => readBytes(name, task));
      }),
      removeFile: (path) => attempt(() => request('removeFile', { path: StringOf(path) })),
    },
    path: {
      appCacheDir: () => request('appCacheDir'),
      join: (...parts) => attempt(() => request('join', { parts: strings(parts) })),
    },
  };
  const parts = values(bridge);
  for (let k = 0; k < parts.length; k++) freeze(parts[k]);
  defineProperty(window, '__QUORIN__', { value: freeze(bridge), enumerable: false });

  window.alert = function alert(message) {
    return attempt(() => after(request('message', { text: dialogText(message) }), () => undefined));
  };
  window.confirm = function confirm(message) {
    return attempt(() => after(request('confirm', { text: dialogText(message) }), (answer) => answer === true));
  };
})();

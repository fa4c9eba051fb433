// Paths inside an EPUB: archive paths ("/" and an entry name, percent-encoded as
// the book writes them), their resolution and the entry names they fetch.

// The extension of an archive path: the text after the last "." of its last
// segment, unless that segment's only "." is its first character.
export function lastSegmentExtension(path) {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : '';
}

// POSIX-style resolution of `path` against the directory `base` (both "/"-rooted):
// empty and "." segments dropped, ".." drops the one before and never climbs
// above the root.
export function resolvePath(base, path) {
  const segments = [];
  for (const s of `${path.startsWith('/') ? '' : base}/${path}`.split('/')) {
    if (s === '..') segments.pop();
    else if (s !== '' && s !== '.') segments.push(s);
  }
  return `/${segments.join('/')}`;
}

// The archive entry name of an archive path: the leading "/" dropped and the rest
// percent-decoded as UTF-8. Null when the percent-encoding is invalid.
export function entryNameOf(path) {
  try {
    return decodeURIComponent(path.slice(1));
  } catch {
    return null;
  }
}

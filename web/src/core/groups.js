// Words shown together in one flash: consecutive words up to a chosen count, as
// long as the group, spaces included, stays within GROUP_CHARS grapheme
// clusters. Groups never run across a sentence, line or chapter start; the
// caller passes the first such start after the group's first word as `limit`.
// Pure functions, no DOM.

const GROUP_CHARS = 13;

// The end (exclusive) of the group that starts at word i: at most `size` words,
// none at or past `limit`, all within GROUP_CHARS clusters with one space between
// words. `clusters[k]` is word k's cluster count. A word longer than the cap
// forms a group of its own.
export function groupEnd(clusters, i, size, limit) {
  let end = i + 1;
  let chars = clusters[i];
  while (end < limit && end - i < size) {
    const next = chars + 1 + clusters[end];
    if (next > GROUP_CHARS) break;
    chars = next;
    end++;
  }
  return end;
}

// The words [from, to) as one line of text.
export function groupText(words, from, to) {
  return to - from === 1 ? words[from] : words.slice(from, to).join(' ');
}

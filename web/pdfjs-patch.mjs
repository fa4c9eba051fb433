// A build-time change to PDF.js 4.6.82's worker: finding page n normally walks the
// page tree from its root, which costs time proportional to the page count for
// every page of a flat tree (every page a kid of the root), so reading a whole
// document is quadratic. When the root's n-th kid is a page whose index the worker
// already knows (the walk that opens the document records every page it passes),
// that page is taken directly; every other case takes the original walk.
const ORIGINAL = 'async getPageDict(e){const t=[this.toplevelPagesDict],';

const FAST_PATH = 'async getPageDict(e){'
  + 'const qKids=this.toplevelPagesDict.getRaw("Kids"),qRef=Array.isArray(qKids)?qKids[e]:null;'
  + 'if(qRef instanceof Ref&&this.pageIndexCache.get(qRef)===e){'
  + 'const qDict=await(this.pageDictCache.get(qRef)||this.xref.fetchAsync(qRef));'
  + 'if(qDict instanceof Dict)return[qDict,qRef]}'
  + 'const t=[this.toplevelPagesDict],';

// The worker's source with the fast path; fails unless the text to change occurs
// exactly once (another PDF.js version needs the change made anew).
export function patchPDFWorker(source) {
  const at = source.indexOf(ORIGINAL);
  if (at < 0 || source.indexOf(ORIGINAL, at + 1) >= 0) {
    throw new Error('PDF.js worker: the page lookup to patch was not found exactly once');
  }
  return source.slice(0, at) + FAST_PATH + source.slice(at + ORIGINAL.length);
}

// Generated from contract/contract.json by web/contract.mjs: edit that file, not this one.

export const FORMATS = Object.freeze([
  Object.freeze({"ext":"pdf","label":"PDF","loader":"pdf","unit":"página","mime":["application/pdf"]}),
  Object.freeze({"ext":"epub","label":"EPUB","loader":"epub","unit":"capítulo","mime":["application/epub+zip"]}),
  Object.freeze({"ext":"txt","label":"TXT","loader":"txt","mime":[]}),
  Object.freeze({"ext":"mobi","label":"MOBI","loader":"mobi","unit":"capítulo","convert":true,"mime":["application/x-mobipocket-ebook"]}),
  Object.freeze({"ext":"azw3","label":"AZW3","loader":"mobi","unit":"capítulo","convert":true,"mime":["application/vnd.amazon.mobi8-ebook","application/x-mobi8-ebook"]}),
]);

export const LIMITS = Object.freeze({
  txtBytes: 209715200,
  fileBytes: 1073741824,
  entryBytes: 268435456,
  archiveBytes: 1073741824,
  entryRatio: 1000,
  ratioFromBytes: 10485760,
  words: 30000000,
  requestBytes: 1048576,
  pdfTimeMs: 120000,
  pdfOutputBytes: 67108864,
  pdfLinePieceBytes: 65536,
  progressIntervalMs: 100,
});

export const EVENTS = Object.freeze({"progress":"quorin-progress"});

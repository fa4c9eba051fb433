// Generated from contract/contract.json by web/contract.mjs: edit that file, not this one.

export const FORMATS = Object.freeze([
  Object.freeze({"ext":"pdf","label":"PDF","loader":"pdf","unit":"página","mime":["application/pdf"]}),
  Object.freeze({"ext":"epub","label":"EPUB","loader":"epub","unit":"capítulo","mime":["application/epub+zip"]}),
  Object.freeze({"ext":"txt","label":"TXT","loader":"txt","mime":[]}),
  Object.freeze({"ext":"mobi","label":"MOBI","loader":"mobi","unit":"capítulo","convert":true,"mime":["application/x-mobipocket-ebook"]}),
  Object.freeze({"ext":"azw3","label":"AZW3","loader":"mobi","unit":"capítulo","convert":true,"mime":["application/vnd.amazon.mobi8-ebook","application/x-mobi8-ebook"]}),
  Object.freeze({"ext":"fb2","label":"FB2","loader":"fb2","mime":["application/x-fictionbook+xml"]}),
  Object.freeze({"ext":"fb2.zip","label":"FB2","loader":"fb2zip","mime":["application/x-zip-compressed-fb2"]}),
  Object.freeze({"ext":"docx","label":"DOCX","loader":"docx","mime":["application/vnd.openxmlformats-officedocument.wordprocessingml.document"]}),
  Object.freeze({"ext":"odt","label":"ODT","loader":"odt","mime":["application/vnd.oasis.opendocument.text"]}),
  Object.freeze({"ext":"rtf","label":"RTF","loader":"rtf","unit":"capítulo","convert":true,"mime":["application/rtf","text/rtf"]}),
  Object.freeze({"ext":"html","label":"HTML","loader":"html","mime":["text/html"]}),
  Object.freeze({"ext":"htm","label":"HTML","loader":"html","mime":[]}),
  Object.freeze({"ext":"xhtml","label":"HTML","loader":"html","mime":["application/xhtml+xml"]}),
  Object.freeze({"ext":"md","label":"Markdown","loader":"markdown","mime":["text/markdown"]}),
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
  cacheDirBytes: 2147483648,
  cacheFreeBytes: 1073741824,
  shelfEntries: 200,
  keptTexts: 20,
  keptTextBytes: 52428800,
});

export const EVENTS = Object.freeze({"progress":"quorin-progress","dropRefused":"quorin-drop-refused"});

export const ERRORS = Object.freeze({"request_too_large":"request_too_large","convert_busy":"convert_busy","convert_refused":"convert_refused","convert_start_failed":"convert_start_failed","convert_failed":"convert_failed","convert_timed_out":"convert_timed_out","convert_cancelled":"convert_cancelled","pdf_empty":"pdf_empty","pdf_invalid":"pdf_invalid","pdf_password":"pdf_password","pdf_not_in_cache":"pdf_not_in_cache","pdf_start_failed":"pdf_start_failed","pdf_timed_out":"pdf_timed_out","pdf_too_much_text":"pdf_too_much_text","pdf_cancelled":"pdf_cancelled","pdf_helper_failed":"pdf_helper_failed","cache_full":"cache_full","task_start_failed":"task_start_failed","open_refused":"open_refused"});

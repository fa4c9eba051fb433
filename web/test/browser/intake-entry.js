// The loaders as the intake tests' scratch page sees them: bundled on its own and
// exposed as window.intake. `extractPDFText` gives the text alone, `extractPDF` the
// whole document (text, chapter starts and titles).
import { extractPDFText } from '../../src/intake/pdf.js';
import { documentText, pageLines } from '../../src/intake/pdf-lines.js';
import { parseEPUBArrayBuffer } from '../../src/intake/epub.js';
import { Loaders } from '../../src/intake/loaders.js';
import { parseEPUBWithEpubjs } from './epub-reference.js';

window.intake = {
  extractPDFText: async (bytes, options) => (await extractPDFText(bytes, options)).text,
  extractPDF: extractPDFText,
  pageLines, documentText, parseEPUBArrayBuffer, parseEPUBWithEpubjs, Loaders,
};

// The loaders as the intake tests' scratch page sees them: bundled on its own and
// exposed as window.intake.
import { extractPDFText, pageText, cleanPDFText } from '../../src/intake/pdf.js';
import { parseEPUBArrayBuffer } from '../../src/intake/epub.js';
import { Loaders } from '../../src/intake/loaders.js';
import { parseEPUBWithEpubjs } from './epub-reference.js';

window.intake = { extractPDFText, pageText, cleanPDFText, parseEPUBArrayBuffer, parseEPUBWithEpubjs, Loaders };

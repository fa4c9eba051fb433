// Books locked by DRM, told before any conversion or walk: an EPUB with a rights
// file, an EPUB whose encryption file encrypts anything but fonts (fonts obfuscated
// by the IDPF or Adobe algorithms leave the text readable), and a MOBI or AZW3 whose
// header names an encryption type.
import { walkMarkup } from './markup.js';

export const DRM_PROTECTED = 'Este libro está protegido con DRM y no se puede abrir aquí.';

const RIGHTS = 'meta-inf/rights.xml';
export const ENCRYPTION_ENTRY = 'META-INF/encryption.xml';
const FONT = /\.(?:ttf|otf|woff2?|eot|pfb|pfm|afm|fon)$/i;

// The archive paths that an encryption file lists as encrypted (its cipher
// references' URIs, percent-decoding undone where it is valid).
function encryptedPaths(encryptionXml) {
  const paths = [];
  walkMarkup(encryptionXml, {
    open(name, attrs) {
      if (name.replace(/^.*:/, '') === 'CipherReference' && typeof attrs.URI === 'string') {
        let uri = attrs.URI.split(/[?#]/)[0];
        try { uri = decodeURIComponent(uri); } catch { /* kept as written */ }
        paths.push(uri);
      }
    },
    close() {},
    text() {},
  });
  return paths;
}

// Throws DRM_PROTECTED for an EPUB, from its entry names and the text of its
// META-INF/encryption.xml (null when it has none).
export function checkEPUBRights(names, encryptionXml) {
  if (names.some((n) => n.toLowerCase() === RIGHTS)) throw new Error(DRM_PROTECTED);
  if (encryptionXml && encryptedPaths(encryptionXml).some((p) => !FONT.test(p))) {
    throw new Error(DRM_PROTECTED);
  }
}

// The encryption type in a MOBI or AZW3 file's first record (0: none), or null when
// the bytes hold no Palm database header; the converter then judges the file.
export function mobiEncryption(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length < 86) return null;
  const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const records = view.getUint16(76);
  const first = view.getUint32(78);
  if (records === 0 || first + 14 > b.length) return null;
  return view.getUint16(first + 12);
}

export function checkMOBI(bytes) {
  if (mobiEncryption(bytes) > 0) throw new Error(DRM_PROTECTED);
}

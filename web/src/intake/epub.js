// EPUB text extraction (placeholder until the EPUB loader lands).
export async function parseEPUBArrayBuffer() {
  throw new Error('EPUB todavía no está disponible.');
}
export async function fromEPUB() {
  throw new Error('EPUB todavía no está disponible.');
}

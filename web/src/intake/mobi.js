// MOBI and AZW3 through the desktop host's converter (placeholder until it lands).
export async function fromMOBI() {
  throw new Error('MOBI todavía no está disponible.');
}

// PDF text extraction (placeholder until the PDF loader lands).
export async function fromPDF() {
  throw new Error('PDF todavía no está disponible.');
}

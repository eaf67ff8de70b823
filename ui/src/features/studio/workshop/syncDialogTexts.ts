// The sync dialog's texts that depend on numbers.
export function syncInfoText(total: number, pending: number | null): string {
  if (pending === null)
    return `${total} dosya tespit edildi. İlk senkronizasyon bağlantı hızınıza bağlı olarak zaman alabilir.`;
  if (pending === 0) return `Tüm dosyalar güncel! (Toplam ${total} dosya)`;
  return `Toplam ${total} dosyadan ${pending} tanesi eksik veya güncel değil.`;
}

// An error object as "Error: …", a command's rejection text as it came.
export const errorText = (e: unknown): string =>
  typeof e === "string" ? e : e instanceof Error ? String(e) : String(e);

export const COMPLETE_DELAY_MS = 1000;
export const COMPLETE_WITH_FAILURES_DELAY_MS = 4000;

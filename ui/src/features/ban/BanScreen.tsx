import { CalendarClock, LifeBuoy, LogOut, ShieldAlert } from "lucide-react";
import { useEffect } from "react";
import { logout as serviceLogout } from "../../api/auth.ts";
import { pageStorage } from "../../api/client.ts";
import { supportMailAddress } from "../../api/config.ts";
import { TOKEN_KEY, type KeyValueStore } from "../../api/token.ts";
import { formatBanExpiry } from "./banExpiry.ts";
import { Overlay } from "../../components/Overlay.tsx";

interface BanScreenProps {
  banReason?: string | null;
  banExpiresAt?: string | null;
  logout?: () => Promise<void>;
  storage?: KeyValueStore;
}

export function BanScreen({
  banReason,
  banExpiresAt,
  logout = serviceLogout,
  storage = pageStorage,
}: BanScreenProps) {
  // A banned account keeps no handed-over token; the cookie session stays until sign-out.
  useEffect(() => {
    storage.removeItem(TOKEN_KEY);
  }, [storage]);

  return (
    <Overlay
      layer="ban"
      centered
      className="overflow-y-auto bg-kavrin-dark bg-grid-pattern px-4 py-10"
    >
      <div className="pointer-events-none absolute top-1/3 left-1/2 h-[460px] w-[460px] -translate-x-1/2 -translate-y-1/2 rounded-full bg-red-600/20 blur-[140px]" />
      <div className="glass-dark relative w-full max-w-lg rounded-3xl border-red-500/20! p-8 text-center shadow-2xl sm:p-10">
        <div className="mx-auto mb-6 flex h-16 w-16 items-center justify-center rounded-2xl bg-red-500/15 text-red-400">
          <ShieldAlert className="h-8 w-8" />
        </div>
        <h1 className="text-3xl font-black tracking-tight text-white">Erişiminiz Engellendi</h1>
        <p className="mt-4 text-sm leading-relaxed text-kavrin-text-dark">
          Hesabınız topluluk kurallarını ihlal ettiği gerekçesiyle Kavrin servislerinden
          uzaklaştırılmıştır.
        </p>

        <div className="mt-8 flex flex-col gap-3 text-left">
          <div className="rounded-xl border border-red-500/20 bg-red-500/5 px-5 py-4">
            <p className="text-[11px] font-bold tracking-widest text-red-300/80">
              Uzaklaştırma Nedeni
            </p>
            <p className="mt-1 text-sm text-white">
              {banReason || "Belirtilen kuralların ihlali."}
            </p>
          </div>
          {banExpiresAt ? (
            <div className="flex items-center gap-4 rounded-xl border border-white/10 bg-white/5 px-5 py-4">
              <CalendarClock className="h-5 w-5 shrink-0 text-kavrin-text-dark" />
              <div>
                <p className="text-[11px] font-bold tracking-widest text-kavrin-text-dark">
                  Bitiş Tarihi
                </p>
                <p className="mt-1 text-sm text-white">{formatBanExpiry(banExpiresAt)}</p>
              </div>
            </div>
          ) : null}
        </div>

        <div className="mt-8 flex flex-col gap-3 sm:flex-row">
          <button
            type="button"
            onClick={() => void logout()}
            className="flex flex-1 items-center justify-center gap-2 rounded-xl bg-red-600 py-3 text-sm font-bold text-white transition hover:bg-red-500"
          >
            <LogOut className="h-4 w-4" /> Oturumu Kapat
          </button>
          <a
            href={`mailto:${supportMailAddress}`}
            className="flex flex-1 items-center justify-center gap-2 rounded-xl border border-white/10 bg-white/5 py-3 text-sm font-bold text-white transition hover:bg-white/10"
          >
            <LifeBuoy className="h-4 w-4" />
            Destek Talebi Oluştur
          </a>
        </div>

        <p className="mt-8 text-[11px] tracking-wider text-white/30">
          Kavrin Güvenlik Ekibi • ID: SEC-BAN-001
        </p>
      </div>
    </Overlay>
  );
}

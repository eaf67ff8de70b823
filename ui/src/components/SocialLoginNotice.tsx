import { Info } from "lucide-react";

// Social sign-in is switched off in the desktop program; both auth pages say so.
export function SocialLoginNotice({ variant }: { variant: "short" | "long" }) {
  return (
    <div className="flex items-start gap-3 rounded-xl border border-amber-400/20 bg-amber-400/5 px-4 py-3 text-xs leading-relaxed text-amber-200/90">
      <Info className="mt-0.5 h-4 w-4 shrink-0" />
      {variant === "short" ? (
        <p>Sosyal girişler geçici olarak devre dışı.</p>
      ) : (
        <p>
          Sosyal medya girişleri masaüstü uygulamasında geçici olarak bakımdadır.
          <br />
          Lütfen <strong>E-posta ve Şifre</strong> ile giriş yapınız.
        </p>
      )}
    </div>
  );
}

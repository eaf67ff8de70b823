import { useState } from "react";
import { login as serviceLogin } from "../../api/auth.ts";
import { serviceSiteUrl } from "../../api/config.ts";
import {
  AuthForm,
  AuthSwitch,
  EmailField,
  PasswordField,
  useAuthSubmit,
} from "../../components/AuthForm.tsx";
import { Divider } from "../../components/Divider.tsx";
import { SocialLoginNotice } from "../../components/SocialLoginNotice.tsx";
import { Overlay } from "../../components/Overlay.tsx";

interface LoginPageProps {
  onLoginSuccess: () => void;
  onSwitchToRegister: () => void;
  login?: (email: string, password: string) => Promise<unknown>;
}

export function LoginPage({
  onLoginSuccess,
  onSwitchToRegister,
  login = serviceLogin,
}: LoginPageProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const { error, busy, submit } = useAuthSubmit(
    "Giriş yapılamadı. Lütfen bilgilerinizi kontrol edin.",
  );
  const send = async () => {
    await login(email, password);
    onLoginSuccess();
  };

  return (
    <Overlay
      layer="page"
      centered
      className="overflow-y-auto bg-kavrin-dark bg-grid-pattern px-4 py-10"
    >
      <div className="pointer-events-none absolute top-1/3 left-1/2 h-[480px] w-[480px] -translate-x-1/2 -translate-y-1/2 rounded-full bg-kavrin-purple-bright/20 blur-[140px]" />
      <div className="glass-dark relative w-full max-w-md rounded-3xl p-8 shadow-2xl sm:p-10">
        <div className="mb-8 flex flex-col items-center text-center">
          <img src="/logo.jpg" alt="Kavrin Logo" className="mb-5 h-14 w-auto" draggable={false} />
          <h1 className="text-3xl font-black tracking-tight text-white">Giriş Yap</h1>
          <p className="mt-2 text-sm text-kavrin-text-dark">Maceraya kaldığın yerden devam et.</p>
        </div>

        <AuthForm
          onSubmit={(e) => void submit(e, send)}
          error={error}
          button={
            <button
              type="submit"
              disabled={busy}
              className="rounded-xl bg-kavrin-purple-bright py-3.5 text-sm font-bold text-white shadow-lg shadow-kavrin-purple-bright/25 transition hover:brightness-110 disabled:cursor-wait disabled:opacity-60"
            >
              {busy ? "Giriş Yapılıyor..." : "Giriş Yap"}
            </button>
          }
        >
          <EmailField value={email} onChange={(e) => setEmail(e.target.value)} />
          <PasswordField
            label="ŞİFRE"
            name="password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <div className="-mt-2 flex justify-end">
            <a
              href={`${serviceSiteUrl}/tr/forgot-password`}
              target="_blank"
              rel="noopener noreferrer"
              className="text-[11px] font-bold tracking-widest text-kavrin-text-dark transition-colors hover:text-white"
            >
              ŞİFREMİ UNUTTUM
            </a>
          </div>
        </AuthForm>

        <div className="my-6">
          <Divider label="VEYA" />
        </div>
        <SocialLoginNotice variant="short" />

        <AuthSwitch question="Hesabınız yok mu?">
          <button
            type="button"
            onClick={onSwitchToRegister}
            className="font-bold text-white transition-colors hover:text-kavrin-cyan"
          >
            Hesap Oluştur
          </button>
        </AuthSwitch>
      </div>
    </Overlay>
  );
}

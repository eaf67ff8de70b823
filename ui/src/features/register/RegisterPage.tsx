import { ArrowRight, Loader2, User } from "lucide-react";
import { useState } from "react";
import { register as serviceRegister } from "../../api/auth.ts";
import {
  AuthForm,
  AuthSwitch,
  EmailField,
  PasswordField,
  useAuthSubmit,
} from "../../components/AuthForm.tsx";
import { AuthTextField } from "../../components/AuthTextField.tsx";
import { Divider } from "../../components/Divider.tsx";
import { SocialLoginNotice } from "../../components/SocialLoginNotice.tsx";
import { AuthShowcase } from "./AuthShowcase.tsx";
import { Overlay } from "../../components/Overlay.tsx";

interface RegisterPageProps {
  onRegisterSuccess: () => void;
  onSwitchToLogin: () => void;
  register?: (username: string, email: string, password: string) => Promise<unknown>;
}

export function RegisterPage({
  onRegisterSuccess,
  onSwitchToLogin,
  register = serviceRegister,
}: RegisterPageProps) {
  const [username, setUsername] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const { error, busy, submit } = useAuthSubmit("Kayıt işlemi başarısız oldu.");
  const [leaving, setLeaving] = useState(false);

  // The sign-in page takes a moment to build on a slow machine: the button says so first.
  function switchToLogin() {
    setLeaving(true);
    requestAnimationFrame(() => setTimeout(onSwitchToLogin, 0));
  }

  const confirmationWrong = confirmation !== "" && confirmation !== password;

  const send = async () => {
    await register(username, email, password);
    onRegisterSuccess();
  };
  const refusal = password !== confirmation ? "Şifreler eşleşmiyor." : null;

  return (
    <Overlay layer="page" className="flex bg-kavrin-dark">
      <div className="hidden h-full w-1/2 lg:block">
        <AuthShowcase />
      </div>
      <div className="relative flex h-full w-full overflow-y-auto bg-grid-pattern px-4 py-10 lg:w-1/2">
        <div className="pointer-events-none absolute top-1/4 left-1/2 h-[420px] w-[420px] -translate-x-1/2 rounded-full bg-[var(--auth-accent,#8B4EFF)] opacity-20 blur-[140px] transition-colors duration-1000" />
        {/* Auto margins centre the form while it fits; a centred flex column would push its
            top out of reach on a short window. */}
        <div className="relative m-auto w-full max-w-md">
          <div className="mb-7">
            <h1 className="text-3xl font-black tracking-tight text-white">Kayıt Ol</h1>
            <p className="mt-2 text-sm text-kavrin-text-dark">
              Kavrin Hub dünyasına ilk adımını at.
            </p>
          </div>

          <SocialLoginNotice variant="long" />
          <div className="my-6">
            <Divider label="VEYA MANUEL KAYIT" />
          </div>

          <AuthForm
            onSubmit={(e) => void submit(e, send, refusal)}
            error={error}
            button={
              <button
                type="submit"
                disabled={busy}
                className="flex items-center justify-center gap-2 rounded-xl bg-[var(--auth-accent,#8B4EFF)] py-3.5 text-sm font-black tracking-wider text-white shadow-lg transition-colors duration-1000 hover:brightness-110 disabled:cursor-wait disabled:opacity-60"
              >
                {busy ? (
                  "Kaydediliyor..."
                ) : (
                  <>
                    HESAP OLUŞTUR <ArrowRight className="h-4 w-4" />
                  </>
                )}
              </button>
            }
          >
            <AuthTextField
              label="KULLANICI ADI"
              icon={<User className="h-4 w-4" />}
              name="username"
              autoComplete="username"
              placeholder="Örn: Zentiko"
              required
              value={username}
              onChange={(e) => setUsername(e.target.value)}
            />
            <EmailField value={email} onChange={(e) => setEmail(e.target.value)} />
            <PasswordField
              label="ŞİFRE"
              name="password"
              autoComplete="new-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
            <PasswordField
              label="ŞİFREYİ ONAYLA"
              name="passwordConfirmation"
              autoComplete="new-password"
              error={confirmationWrong}
              value={confirmation}
              onChange={(e) => setConfirmation(e.target.value)}
            />
          </AuthForm>

          <AuthSwitch question="Zaten bir hesabınız var mı?">
            <button
              type="button"
              onClick={switchToLogin}
              disabled={leaving}
              aria-busy={leaving}
              className="inline-flex items-center gap-1.5 font-bold text-white transition-colors hover:text-kavrin-cyan disabled:cursor-wait"
            >
              {leaving && <Loader2 className="h-4 w-4 animate-spin" />}
              Giriş Yap
            </button>
          </AuthSwitch>
        </div>
      </div>
    </Overlay>
  );
}

import { LogOut, Settings, User, UserCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { getSession, logout, type SessionUser } from "../../api/auth.ts";
import { searchImageUrl } from "../../api/media.ts";
import { getVersion } from "../../platform/index.ts";
import type { AppTab } from "../../lib/navigation.ts";
import { useMenu } from "./useOutsideClose.ts";
import { DropdownPanel } from "../../components/DropdownPanel";

// The avatar is joined to the content host like the search's images.
const avatarUrl = searchImageUrl;

export function UserMenu({ onNavigate }: { onNavigate: (tab: AppTab) => void }) {
  const { open, setOpen, ref } = useMenu();
  const [user, setUser] = useState<SessionUser | null>(null);
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    getVersion().then(
      (v) => alive && setVersion(v),
      (e: unknown) => console.error("Core error:", e),
    );
    void getSession().then((session) => alive && setUser(session?.user ?? null));
    return () => {
      alive = false;
    };
  }, []);

  const avatar = avatarUrl(user?.profileImage || user?.image || "");

  function go(tab: AppTab) {
    setOpen(false);
    onNavigate(tab);
  }

  return (
    <div ref={ref} className="relative">
      <button
        type="button"
        onClick={() => setOpen(!open)}
        aria-label="Kullanıcı menüsü"
        aria-expanded={open}
        className="flex h-10 w-10 items-center justify-center overflow-hidden rounded-full border-2 border-white/10 bg-white/5 transition-colors hover:border-kavrin-purple-bright/60"
      >
        {avatar ? (
          <img src={avatar} alt="" className="h-full w-full object-cover" />
        ) : (
          <User className="h-5 w-5 text-kavrin-text-light" />
        )}
      </button>
      <DropdownPanel open={open} className="w-64">
        <div className="border-b border-white/5 px-4 py-3">
          <p className="text-[10px] font-bold tracking-widest text-kavrin-text-dark">
            Oturum açıldı
          </p>
          <p className="mt-1 truncate text-sm font-bold text-white">
            {user?.username || "Kullanıcı"}
          </p>
          <p className="truncate text-xs text-kavrin-text-dark">{user?.email}</p>
        </div>
        <div className="p-2">
          <button
            type="button"
            onClick={() => go("profile")}
            className="flex w-full items-center gap-3 rounded-xl px-3 py-2 text-sm text-kavrin-text-light transition-colors hover:bg-white/5"
          >
            <UserCircle className="h-4 w-4" />
            Profilim
          </button>
          <button
            type="button"
            onClick={() => go("settings")}
            className="flex w-full items-center gap-3 rounded-xl px-3 py-2 text-sm text-kavrin-text-light transition-colors hover:bg-white/5"
          >
            <Settings className="h-4 w-4" />
            Ayarlar
          </button>
          <button
            type="button"
            onClick={() => void logout()}
            className="flex w-full items-center gap-3 rounded-xl px-3 py-2 text-sm text-red-400 transition-colors hover:bg-red-500/10"
          >
            <LogOut className="h-4 w-4" /> Çıkış Yap
          </button>
        </div>
        {version && (
          <div className="flex items-center justify-between border-t border-white/5 px-4 py-2.5 text-[11px] text-kavrin-text-dark">
            <span>Versiyon</span>
            <span className="font-mono">v{version}</span>
          </div>
        )}
      </DropdownPanel>
    </div>
  );
}

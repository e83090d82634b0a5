import { Archive, Calendar, ClipboardList, FileText, Mic, Search, Settings, Users } from 'lucide-preact';

export interface NavItem {
  path: string;
  label: string;
  icon: typeof Mic;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { path: '/', label: 'Transcribe', icon: Mic },
  { path: '/editorial', label: 'Editorial', icon: ClipboardList },
  { path: '/search', label: 'Search', icon: Search },
  { path: '/meetings', label: 'Meetings', icon: Calendar },
  { path: '/archive', label: 'Archive', icon: Archive },
  { path: '/results', label: 'Results', icon: FileText },
  { path: '/speakers', label: 'Speakers', icon: Users },
  { path: '/settings', label: 'Settings', icon: Settings },
];

/**
 * The start item only for the start location itself; every other item for its whole subtree
 * (a prefix test, so `/results/{id}` lights "Results").
 */
export function isActive(itemPath: string, location: string): boolean {
  return itemPath === '/' ? location === '/' : location.startsWith(itemPath);
}

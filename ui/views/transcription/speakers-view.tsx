// Stored voice profiles: listed, renamed, deleted. Profiles are made by enrolling in Results.
import { Users } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { errorMessage } from '../../client/api-client';
import { PageHeader } from '../../components/page-header';
import { useLive } from '../../components/use-live';
import { appStore, useAppStore } from '../../store/app-store';
import { deleteProfile, renameProfile } from './api';
import { ProfileCard } from './profile-card';
import type { SpeakerProfile } from './types';

export function SpeakersView() {
  const profiles = useAppStore((s) => s.profiles);
  const [loading, setLoading] = useState(true);
  const [editing, setEditing] = useState<string | null>(null);
  const [editName, setEditName] = useState('');
  // The server's reason for a refused rename, shown in the card of that profile while it is edited.
  const [renameError, setRenameError] = useState<{ id: string; message: string } | null>(null);
  const live = useLive();

  useEffect(() => {
    void appStore
      .getState()
      .refreshProfiles()
      .finally(() => {
        if (live()) setLoading(false);
      });
  }, [live]);

  const save = async (profile: SpeakerProfile) => {
    const name = editName.trim();
    if (name === '') return;
    setRenameError(null);
    try {
      await renameProfile(profile.id, name);
    } catch (error) {
      console.error('Rename failed:', error);
      if (live()) setRenameError({ id: profile.id, message: errorMessage(error) || 'Rename failed' });
      return;
    }
    await appStore.getState().refreshProfiles();
    // Leave edit mode only if the user has not moved the edit to another row meanwhile.
    if (live()) setEditing((id) => (id === profile.id ? null : id));
  };

  const remove = async (profile: SpeakerProfile) => {
    if (!window.confirm(`Delete speaker profile "${profile.name}"? This cannot be undone.`)) return;
    try {
      await deleteProfile(profile.id);
    } catch (error) {
      console.error('Delete failed:', error);
      return;
    }
    await appStore.getState().refreshProfiles();
  };

  return (
    <div class="mx-auto w-full max-w-4xl p-6">
      <PageHeader
        title="Speaker Profiles"
        description="Voice profiles are learned from transcription results. When a speaker is enrolled, their voice is automatically recognized in future transcriptions."
      />
      {loading ? (
        <p class="text-sm text-surface-400">Loading profiles...</p>
      ) : profiles.length === 0 ? (
        <div class="flex flex-col items-center py-16 text-center text-surface-500">
          <Users size={48} class="mb-3 opacity-40" />
          <p class="text-surface-400">No speaker profiles yet</p>
          <p class="mt-1 text-xs">
            Complete a transcription and click the <span class="text-primary-400">+</span> icon next to a speaker label
            to enroll their voice.
          </p>
        </div>
      ) : (
        <div class="flex flex-col gap-2">
          {profiles.map((profile) => (
            <ProfileCard
              key={profile.id}
              profile={profile}
              editing={editing === profile.id}
              editName={editName}
              onEditName={setEditName}
              error={editing === profile.id && renameError?.id === profile.id ? renameError.message : null}
              onRename={() => {
                setEditing(profile.id);
                setEditName(profile.name);
                setRenameError(null);
              }}
              onSave={() => void save(profile)}
              onCancel={() => {
                setEditing(null);
                setRenameError(null);
              }}
              onDelete={() => void remove(profile)}
            />
          ))}
        </div>
      )}
    </div>
  );
}

CREATE OR REPLACE FUNCTION MakeDeveloperKeyUpperValid(devKey varchar) RETURNS varchar
  LANGUAGE plpgsql IMMUTABLE AS $$
-- The developer key of an element's name, as the upgrade chain's own function derives it: letters a to z
-- and A to Z, digits and the characters - _ ! ~ * ( ) and the apostrophe are kept, a blank becomes "_",
-- every other character (accented letters, tabs, other punctuation) is dropped; an empty result is
-- 'ELEMENT'; the key is the first 100 characters, in upper case. A null name gives 'ELEMENT' as well.
-- It exists only while the upgrade chain runs: the chain creates it and drops it again.
DECLARE
  validChars CONSTANT varchar(80) := 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_!~*()''';
  keyText varchar := '';
  oneChar varchar(8);
BEGIN
  FOR i IN 1 .. coalesce(length(devKey), 0) LOOP
    oneChar := substr(devKey, i, 1);
    IF oneChar = ' ' THEN
      keyText := keyText || '_';
    ELSIF strpos(validChars, oneChar) > 0 THEN
      keyText := keyText || oneChar;
    END IF;
  END LOOP;
  IF length(keyText) = 0 THEN
    keyText := 'ELEMENT';
  END IF;
  RETURN upper(substr(keyText, 1, 100));
END
$$
